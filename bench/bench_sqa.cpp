// Spin-slice updates per second of simulated quantum annealing on a sparse
// random QUBO: n = 500 variables, about 3 random partners each (mean degree 6),
// M = 16 Trotter slices.  One restart runs on one core; the timing covers the
// whole solve, best-slice tracking included; the per-core figure divides by
// the CPU time of all threads, which a busy machine disturbs less than the wall.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>

#include "rng.hpp"
#include "sqa.hpp"

namespace {

vn::Qubo sparse_qubo(std::size_t n, std::size_t partners, std::uint64_t seed) {
    vn::Pcg64Fast g(seed);
    vn::Qubo q{n, {}, 0.0};
    for (std::size_t i = 0; i < n; ++i) {
        q.terms.push_back({i, i, 2.0 * g.unit() - 1.0});
        for (std::size_t p = 0; p < partners; ++p) {
            std::size_t j = g.index(n);
            if (j != i) q.terms.push_back({i, j, 2.0 * g.unit() - 1.0});
        }
    }
    return q;
}

void run(const char* label, const vn::Qubo& q, vn::SqaOptions o) {
    vn::solve_sqa(q, o);  // warm-up: pool and caches
    // The fastest of five runs: the machine may be shared.
    double secs = 1e300, cpu = 1e300;
    vn::SqaResult r;
    for (int rep = 0; rep < 5; ++rep) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::clock_t c0 = std::clock();
        r = vn::solve_sqa(q, o);
        cpu = std::min(cpu, static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC);
        secs = std::min(secs, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    const double updates = static_cast<double>(r.total_sweeps) * o.n_trotter * q.n;
    std::printf("%-34s wall %6.3f s %7.2f M/s | per core (CPU time) %7.2f M spin-slice updates/s | best %.4f\n",
                label, secs, updates / secs / 1e6, updates / cpu / 1e6, r.best_energy);
}

}  // namespace

int main() {
    const vn::Qubo q = sparse_qubo(500, 3, 2024);
    vn::SqaOptions o;
    o.n_trotter = 16;
    o.beta = 10.0;
    o.gamma_start = 3.0;
    o.gamma_end = 1e-3;
    o.n_anneal_steps = 50;
    o.n_sweeps_per_step = 10;
    o.seed = 1;
    o.n_pt_replicas = 4;
    o.use_parallel_tempering = false;
    o.collect_diagnostics = false;
    o.n_restarts = 1;
    run("1 restart (one core)", q, o);
    o.collect_diagnostics = true;
    run("1 restart, diagnostics", q, o);
    o.collect_diagnostics = false;
    o.use_parallel_tempering = true;
    run("1 restart, 4 exchange replicas", q, o);
    o.use_parallel_tempering = false;
    o.n_restarts = 4;
    run("4 restarts on the pool (all cores)", q, o);
}
