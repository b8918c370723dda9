// Throughput of the dense symmetric kernels at n = 100, 500, 1000: best of a
// few runs each, with the flop count of the textbook algorithm as the rate.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>

#include "thermo_linalg.hpp"

using vn::thermo::Matrix;

namespace {

// The entries are filled through the column-major reshaped view, one normal draw each.
Matrix gaussian(Eigen::Index rows, Eigen::Index cols, std::mt19937_64& gen) {
    std::normal_distribution<double> normal;
    Matrix m(rows, cols);
    for (double& x : m.reshaped()) x = normal(gen);
    return m;
}

// The fastest of reps runs, each measured in wall-clock seconds.
double best_seconds(int reps, const std::function<void()>& run) {
    double best = 1e300;
    for (int r = 0; r < reps; ++r) {
        const auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main() {
    std::mt19937_64 gen(7);
    std::printf("%6s %-20s %12s %12s\n", "n", "kernel", "seconds", "GFlop/s");
    for (Eigen::Index n : {100, 500, 1000}) {
        // 50 runs at n = 100, 5 at n = 500 and 3 at n = 1000.
        const int reps = n <= 100 ? 50 : n <= 500 ? 5 : 3;
        const double nd = static_cast<double>(n);
        Matrix m = gaussian(n, n, gen);
        // m mᵀ is positive semidefinite, so adding nI makes every eigenvalue at least n and
        // Cholesky cannot fail.
        const Matrix spd = m * m.transpose() + nd * Matrix::Identity(n, n);
        const Matrix sym = (m + m.transpose()) / 2 + 2 * nd * Matrix::Identity(n, n);
        const Matrix b = gaussian(n, 1, gen), q = gaussian(n, n, gen);
        bool ok = true;
        auto report = [&](const char* name, double flops, double s) {
            std::printf("%6ld %-20s %12.5f %12.2f\n", static_cast<long>(n), name, s, flops / s * 1e-9);
        };
        // The count is n³/3 for the factorisation plus 2n² for the two triangular solves; n = 1000
        // gives about 3.35e8 flops.
        report("cholesky_solve", nd * nd * nd / 3 + 2 * nd * nd,
               best_seconds(reps, [&] { ok &= vn::thermo::cholesky_solve(spd, b).has_value(); }));
        report("symmetric_eigh", 9 * nd * nd * nd,
               best_seconds(reps, [&] { ok &= vn::thermo::symmetric_eigh(sym).has_value(); }));
        report("lyapunov_symmetric", 17 * nd * nd * nd,
               best_seconds(reps, [&] { ok &= vn::thermo::lyapunov_symmetric(sym, q).has_value(); }));
        // A kernel that returned no value sets the exit code to 1, after that size's lines are
        // printed.
        if (!ok) return 1;
    }
    return 0;
}
