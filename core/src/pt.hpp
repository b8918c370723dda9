// Parallel tempering: replicas on a geometric beta ladder sweep in blocks;
// between blocks neighbouring slots try to exchange their configurations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "metropolis.hpp"
#include "qubo.hpp"
#include "rng.hpp"

namespace vn {

struct PtOptions {
    std::size_t num_replicas = 0;
    std::size_t sweeps = 0;
    std::size_t swap_interval = 0;
    double beta_min = 0.0;
    double beta_max = 0.0;
    std::size_t num_runs = 0;
    std::uint64_t seed = 0;
    bool parallel = true;
};

struct PtSample {
    Bits bits;
    double energy = 0.0;
    double beta = 0.0;
};

struct PtResult {
    std::vector<PtSample> samples;  // slot order
    PtSample best;
    std::vector<double> swap_acceptance;  // pair (j, j+1) for j = 0 .. K-2
};

// A configuration with its own generator; the generator travels with the
// configuration when two slots exchange.
struct PtReplica {
    Chain chain;
    Pcg64Fast rng;
};

// `sweeps` Metropolis sweeps of one slot's replica at beta; `best` receives
// the lowest state reached in the block (the starting state included).
void one_run(const SparseAdj& adj, double beta, PtReplica& replica, std::size_t sweeps, BlockBest& best);

// Fails (before any work) when the options describe a non-finite ladder.
std::expected<PtResult, std::string> solve_pt(const Qubo& q, const PtOptions& opt);

}  // namespace vn
