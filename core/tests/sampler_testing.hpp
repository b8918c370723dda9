// Helpers shared by the sampler tests: small random QUBOs with integer
// coefficients (so every energy sum is exact in doubles) and a brute-force
// minimum.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "qubo.hpp"
#include "rng.hpp"

namespace vn::testing {

inline Qubo random_qubo(std::size_t n, std::size_t terms, std::uint32_t seed, double offset = 0.5) {
    std::mt19937 r(seed);
    Qubo q;
    q.n = n;
    q.offset = offset;
    for (std::size_t t = 0; t < terms && n > 0; ++t) {
        const std::size_t i = r() % n, j = r() % n;
        q.terms.push_back({i, j, static_cast<double>(static_cast<int>(r() % 9) - 4)});
    }
    return q;
}

inline Bits state_bits(std::uint64_t t, std::size_t n) {
    Bits x(n);
    for (std::size_t k = 0; k < n; ++k) x[k] = (t >> k) & 1u;
    return x;
}

inline double brute_force_minimum(const Qubo& q) {
    double best = std::numeric_limits<double>::infinity();
    for (std::uint64_t t = 0; t < (1ull << q.n); ++t) best = std::min(best, qubo_energy(q, state_bits(t, q.n)));
    return best;
}

// A deliberately naive Metropolis walker: every proposal re-evaluates the
// whole energy from the term list.  With integer coefficients its numbers are
// exact, so it must agree bit for bit with the local-field kernel.
struct NaiveChain {
    Bits x;
    double energy = 0.0;
};

inline NaiveChain naive_start(const Qubo& q, Pcg64Fast& g) {
    NaiveChain c;
    c.x.resize(q.n);
    for (auto& b : c.x) b = g.bit() ? 1 : 0;
    c.energy = qubo_energy(q, c.x);
    return c;
}

// One sweep; when `best` is given, it follows the lowest state reached.
inline void naive_sweep(const Qubo& q, NaiveChain& c, Pcg64Fast& g, double beta, NaiveChain* best = nullptr) {
    for (std::size_t step = 0; step < q.n; ++step) {
        const std::size_t k = g.index(q.n);
        Bits y = c.x;
        y[k] ^= 1;
        const double dE = qubo_energy(q, y) - c.energy;
        if (dE <= 0 || g.unit() < std::exp(-beta * dE)) {
            c.x = y;
            c.energy += dE;
            if (best && c.energy < best->energy) *best = c;
        }
    }
}

}  // namespace vn::testing
