// Interior-point solver on the continuous-time Lyapunov feasibility program
// (one block of 2n, n(n+1)/2 constraints), and the time of each control
// certificate on random plants.
#include <chrono>
#include <cstdio>
#include <random>

#include "energy_certificate/lmi/lmi.hpp"
#include "energy_certificate/sdp/cone.hpp"

using namespace vn;
using Clock = std::chrono::steady_clock;

namespace {

// Every entry is an independent standard normal draw from g.
Mat random_matrix(std::mt19937_64& g, Eigen::Index r, Eigen::Index c) {
    std::normal_distribution<double> nd;
    return Mat::NullaryExpr(r, c, [&] { return nd(g); });
}

// Hurwitz: shift the spectrum left of −0.5.
Mat hurwitz(std::mt19937_64& g, Eigen::Index n) {
    // Dividing by sqrt(n) keeps the eigenvalues of order one as n grows.
    Mat a = random_matrix(g, n, n) / std::sqrt(static_cast<double>(n));
    const double re = a.eigenvalues().real().maxCoeff();
    // Subtracting the same multiple of the identity shifts every eigenvalue by the same amount, so
    // the largest real part becomes exactly -0.5.
    return a - (re + 0.5) * Mat::Identity(n, n);
}

template <class F>
double seconds(F&& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main() {
    std::mt19937_64 g(2024);
    std::printf("Lyapunov program (block 2n, m = n(n+1)/2):\n");
    for (int n : {10, 20, 30, 40}) {
        const Mat a = hurwitz(g, n);
        const SdpProblem p = *build_continuous_stability_sdp(a);
        SdpSolution s;
        // The builder's result is dereferenced directly, so only the solve itself is timed.
        const double t = seconds([&] { s = solve_sdp(p); });
        // The per-iteration figure is the total time divided by the iteration count the solver
        // reports.
        std::printf("  n=%2d m=%4zu  %-8s %3llu it  total %8.3f s  per iteration %8.4f s\n", n, p.m(),
                    std::string(status_text(s.status)).c_str(), static_cast<unsigned long long>(s.iterations), t,
                    t / static_cast<double>(s.iterations));
    }
    std::printf("Certificates:\n");
    for (int n : {5, 10, 20}) {
        const Mat a = hurwitz(g, n);
        // Dividing by 1.1 times the spectral radius puts every eigenvalue at modulus at most 1/1.1
        // ≈ 0.91, inside the unit circle.
        const Mat ad = a / (1.1 * a.eigenvalues().cwiseAbs().maxCoeff());
        // The shift moves the largest real part from -0.5 to +0.5.
        const Mat au = a + 1.0 * Mat::Identity(n, n);  // unstable for feedback
        const Mat b = random_matrix(g, n, 2), c = random_matrix(g, 2, n), d = Mat::Zero(2, 2);
        // Each flag prints as 0 or 1 next to its time.
        bool ok[4];
        const double t1 = seconds([&] { ok[0] = continuous_time_energy_function(a)->is_stable; });
        const double t2 = seconds([&] { ok[1] = discrete_time_energy_function(ad)->is_stable; });
        const double t3 = seconds([&] { ok[2] = continuous_time_state_feedback(au, b)->is_stabilizable; });
        const double t4 = seconds([&] { ok[3] = hinf_analysis_with_slack(a, b, c, d, 1e3, 1e-3)->holds; });
        std::printf("  n=%2d  continuous %7.3f s (%d)  discrete %7.3f s (%d)  feedback m=2 %7.3f s (%d)  "
                    "H-inf m=p=2 %7.3f s (%d)\n",
                    n, t1, ok[0], t2, ok[1], t3, ok[2], t4, ok[3]);
    }
    return 0;
}
