// Exhaustive enumeration of all 2^n assignments of a small QUBO.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "qubo.hpp"

namespace vn {

struct ExactOptions {
    std::size_t max_vars = 0;
};

struct ExactResult {
    Bits best_bits;
    double best_energy = 0.0;
    std::uint64_t n_states_enumerated = 0;
};

// The first assignment in index order (bit k of the index is variable k) with
// the lowest energy.  Fails when n exceeds max_vars, or when n is 64 or more
// (the state count would not fit in 64 bits).
std::expected<ExactResult, std::string> solve_exact(const Qubo& q, std::size_t max_vars);

}  // namespace vn
