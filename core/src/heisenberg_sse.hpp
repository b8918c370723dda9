// Stochastic series expansion with the deterministic operator-loop update for
// the spin-1/2 Heisenberg antiferromagnet H = Σ_b S(i_b)·S(j_b).
//
// Bond operators: diagonal 1/4 − Sz·Sz (weight 1/2 on antiparallel spins) and
// off-diagonal (S+S− + S−S+)/2 (weight 1/2).  Codes: 0 identity, 2(b+1)
// diagonal on bond b, 2(b+1)+1 off-diagonal; the lowest bit is the type.
// The sampler is exact on bipartite bond graphs, where every off-diagonal
// weight enters with an even power and the sign problem is absent.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "rng.hpp"

namespace vn {

using HeisenbergBond = std::pair<std::uint64_t, std::uint64_t>;

struct SseState {
    Pcg64 rng;
    std::uint64_t n_sites = 0;
    std::uint64_t n_bonds = 0;
    std::uint64_t n_ops = 0;   // n
    std::uint64_t cutoff = 0;  // L
    std::vector<HeisenbergBond> bonds;
    std::vector<std::int8_t> spins;  // imaginary time 0
    std::vector<std::uint32_t> ops;
    std::vector<std::int32_t> links;        // 4L legs; after the loop update −2 on flipped loops, −1 on others
    std::vector<std::int32_t> first, last;  // per site
    std::vector<std::int8_t> work_spins;    // scratch of the diagonal update, kept between sweeps
};

// One sweep in place: diagonal update, cutoff growth (when `adjust_cutoff`),
// links, loop update, spin update.
void sweep(SseState& s, bool adjust_cutoff, double beta);

// Generator seeded from `seed`, random spins, `initial_cutoff` empty slots.
SseState make_heisenberg_state(std::uint64_t n_sites, const std::vector<HeisenbergBond>& bonds,
                               std::uint64_t initial_cutoff, std::uint64_t seed);

struct HeisenbergSseOptions {
    double beta = 0.0;
    std::uint64_t n_thermalize = 0;
    std::uint64_t n_measure = 0;
    std::uint64_t initial_cutoff = 0;
    std::uint64_t seed = 0;
};

struct HeisenbergSseResult {
    double energy = 0.0;
    double energy_per_spin = 0.0;
    double specific_heat_per_spin = 0.0;
    double uniform_susceptibility = 0.0;
    double mean_n = 0.0;
    double var_n = 0.0;
    std::uint64_t final_cutoff = 0;
    std::uint64_t total_sweeps = 0;
};

// Why this input cannot be simulated, or nothing: a site index not below
// `n_sites`, a bond from a site to itself, a bond graph with an odd cycle, or
// an operator string that will have slots while there is no bond to draw.
std::expected<void, std::string> check_heisenberg_input(std::uint64_t n_sites,
                                                        const std::vector<HeisenbergBond>& bonds,
                                                        const HeisenbergSseOptions& options);

// Thermalisation, measurement and estimators; fails only on input that
// `check_heisenberg_input` refuses, before any sweep.
std::expected<HeisenbergSseResult, std::string> solve_heisenberg_sse(std::uint64_t n_sites,
                                                                     const std::vector<HeisenbergBond>& bonds,
                                                                     const HeisenbergSseOptions& options);

}  // namespace vn
