// Stochastic series expansion for the transverse-field Ising model
//
//   H = 2·Σ_b J_b·σz(i_b)·σz(j_b) − h·Σ_i σx(i)
//
// with any couplings and any range.  The operator string holds 32-bit codes:
// 0 identity, 1..N flip operator on site c−1, N+1..2N constant site operator
// on site c−N−1, 2N+1.. bond operator on bond c−2N−1 (weight 4|J| when the bond
// is satisfied: antiparallel for J > 0, parallel for J ≤ 0).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "rng.hpp"

namespace vn {

struct TfimBond {
    std::uint32_t i = 0;
    std::uint32_t j = 0;
    double J = 0.0;
};

// Scratch arrays of a sweep, kept between sweeps so that a sweep allocates
// nothing once the cutoff has settled.  Their contents never carry over.
struct TfimWork {
    std::vector<std::int8_t> spins;          // working spins of the diagonal update
    std::vector<std::uint8_t> touched;       // per site: some operator acts on it
    std::vector<std::uint32_t> site_start;   // per site: offset of its site operators (N + 1)
    std::vector<std::uint32_t> site_ops;     // site operators grouped by site, position order
    std::vector<std::uint8_t> bond_between;  // per grouped entry: a bond operator on the site precedes it
    std::vector<std::int32_t> links;         // per leg; cluster marks once visited
    std::vector<std::int32_t> first, last;   // per site: first and last leg
    std::vector<std::int32_t> stack;
    std::vector<std::uint32_t> parent;       // union-find over sites
    std::vector<std::int8_t> root_bit;       // per root: -1 undrawn, else its flip bit
};

struct State {
    Pcg64 rng;
    std::uint64_t n_sites = 0;
    double h = 0.0;
    double total_weight = 0.0;  // W, the last cumulative weight (0 when there is none)
    std::uint64_t n_ops = 0;    // n
    std::uint64_t cutoff = 0;   // L
    std::vector<TfimBond> bonds;
    std::vector<double> cumulative_weights;  // sites (h each), then bonds (4|J|)
    std::vector<std::uint32_t> guide;        // see `build_guide`; empty when not usable
    std::vector<std::int8_t> spins;          // imaginary time 0
    std::vector<std::uint32_t> ops;
    TfimWork work;
};

// One Monte Carlo sweep in place: diagonal update, cutoff growth (when
// `adjust_cutoff`), local off-diagonal update, then the quantum or classical
// cluster update with the free-spin step.
void sweep(State& s, bool adjust_cutoff, bool use_quantum_cluster, double beta);

// The local off-diagonal step of `sweep` on its own: pairs of consecutive site
// operators of a site with no bond operator on the site between them switch
// kind (flip <-> constant) on one random bit each; sites in order.
void local_update(State& s);

// Where the search for x starts: entry g is the first index whose cumulative
// weight is >= g·W/K (K entries).  Built only for a non-decreasing table with
// 0 < W < ∞; otherwise empty.
std::vector<std::uint32_t> build_guide(const std::vector<double>& cumulative_weights);

// The first index k with cumulative_weights[k] >= x, exactly as a binary search
// over the whole table finds it; the guide narrows the search to about one
// entry for weights of similar size.
std::size_t first_at_least(const std::vector<double>& cumulative_weights, const std::vector<std::uint32_t>& guide,
                           double x);

// A fresh state: generator seeded from `seed`, random spins, cumulative
// weights, `initial_cutoff` empty slots.
State make_tfim_state(std::uint64_t n_sites, const std::vector<TfimBond>& bonds, double h,
                      std::uint64_t initial_cutoff, std::uint64_t seed);

struct TfimSseOptions {
    double beta = 0.0;
    double h = 0.0;
    std::uint64_t n_thermalize = 0;
    std::uint64_t n_measure = 0;
    std::uint64_t initial_cutoff = 0;
    std::uint64_t seed = 0;
    bool compute_correlations = false;
    bool compute_imag_time_correlations = false;
    std::uint64_t n_tau_bins = 16;
    bool use_quantum_cluster = false;
};

struct TfimSseResult {
    double energy = 0.0;
    double energy_per_spin = 0.0;
    double mean_m2 = 0.0;
    double susceptibility = 0.0;
    double specific_heat_per_spin = 0.0;
    double mean_n = 0.0;
    double var_n = 0.0;
    std::uint64_t final_cutoff = 0;
    std::uint64_t total_sweeps = 0;
    std::vector<double> spin_correlations;
    std::vector<double> imag_time_correlations;
};

// Why these bonds cannot be simulated on `n_sites` sites, or nothing.
std::expected<void, std::string> check_tfim_bonds(std::uint64_t n_sites, const std::vector<TfimBond>& bonds);

// Thermalisation, measurement and estimators.  Fails only on bonds that
// `check_tfim_bonds` refuses, before any sweep.
std::expected<TfimSseResult, std::string> solve_tfim_sse(std::uint64_t n_sites, const std::vector<TfimBond>& bonds,
                                                         const TfimSseOptions& options);

}  // namespace vn
