// Benchmark instances and a wall-clock timer, shared by the sampler benchmarks.
#pragma once

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <cstdint>
#include <random>

#include "qubo.hpp"

namespace vn::bench {

// n variables, n * degree / 2 random off-diagonal couplings in [-1, 1] and a
// linear term on every variable.
inline Qubo sparse_qubo(std::size_t n, std::size_t degree, std::uint32_t seed) {
    std::mt19937_64 r(seed);
    std::uniform_real_distribution<double> c(-1.0, 1.0);
    Qubo q;
    q.n = n;
    for (std::size_t k = 0; k < n; ++k) q.terms.push_back({k, k, c(r)});
    for (std::size_t t = 0; t < n * degree / 2; ++t) {
        std::size_t i = r() % n, j = r() % n;
        while (j == i) j = r() % n;
        q.terms.push_back({i, j, c(r)});
    }
    return q;
}

// Every pair coupled.
inline Qubo dense_qubo(std::size_t n, std::uint32_t seed) {
    std::mt19937_64 r(seed);
    std::uniform_real_distribution<double> c(-1.0, 1.0);
    Qubo q;
    q.n = n;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i; j < n; ++j) q.terms.push_back({i, j, c(r)});
    return q;
}

// Wall-clock and processor time of one call.  The machine may be shared, so
// throughput per core is reported against processor time (summed over the
// pool's threads), which other processes do not inflate.
struct Timing {
    double wall = 0.0;
    double cpu = 0.0;
};

template <class F>
Timing timed(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
    f();
    const std::clock_t c1 = std::clock();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
            double(c1 - c0) / CLOCKS_PER_SEC};
}

// One line: wall time, processor time, and the rate per core and overall.
inline void report(const std::string& label, Timing t, double units, const char* unit) {
    std::printf("%-44s wall %7.3f s  cpu %7.3f s  %9.3e %s/s per core  %9.3e %s/s wall\n", label.c_str(), t.wall,
                t.cpu, units / t.cpu, unit, units / t.wall, unit);
}

}  // namespace vn::bench
