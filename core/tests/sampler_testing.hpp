// Helpers shared by the sampler tests: small random QUBOs with integer
// coefficients (so every energy sum is exact in doubles) and a brute-force
// minimum.
#pragma once

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "qubo.hpp"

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

}  // namespace vn::testing
