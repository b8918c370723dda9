// Population annealing: a population walks up a geometric beta ladder,
// reweighted by its Boltzmann factors and resampled systematically at every
// new beta, then swept by Metropolis blocks.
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

struct PaOptions {
    std::size_t population_size = 0;
    std::size_t num_beta_steps = 0;
    std::size_t mcmc_sweeps_per_step = 0;
    double beta_min = 0.0;
    double beta_max = 0.0;
    std::uint64_t seed = 0;
    bool parallel = true;
};

struct PaResult {
    Bits best_bits;
    double best_energy = 0.0;
    double beta_final = 0.0;
    std::vector<double> ess;  // effective sample size per ladder step
};

// `sweeps` Metropolis sweeps of one replica at beta with the generator made
// for this block; `best` receives the lowest state of the block.
void sweep_one(const SparseAdj& adj, Chain& replica, Pcg64Fast& rng, std::size_t sweeps, double beta,
               BlockBest& best);

// Fails (before any work) when the options describe a non-finite ladder.
std::expected<PaResult, std::string> solve_pa(const Qubo& q, const PaOptions& opt);

}  // namespace vn
