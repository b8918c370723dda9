// Simulated annealing: independent Metropolis chains under a linear beta
// schedule, each from a random start; the best final state wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qubo.hpp"

namespace vn {

struct SaOptions {
    std::size_t num_reads = 0;
    std::size_t sweeps = 0;
    double beta_start = 0.0;
    double beta_end = 0.0;
    std::uint64_t seed = 0;
    bool parallel = true;
};

struct Sample {
    Bits bits;
    double energy = 0.0;
};

struct SampleSet {
    std::vector<Sample> samples;  // chain order
    Sample best;                  // lowest energy, ties to the lowest chain
};

// Chain k is seeded with seed * 1000003 + k (mod 2^64).
std::uint64_t chain_seed(std::uint64_t seed, std::uint64_t k);

Sample one_chain(const SparseAdj& adj, const SaOptions& opt, std::uint64_t chain_seed);

SampleSet solve_sa(const Qubo& q, const SaOptions& opt);

}  // namespace vn
