// Simulated quantum annealing by path-integral Monte Carlo.
//
// The QUBO becomes an Ising problem in a transverse field Γ; the quantum
// system is represented by M Trotter slices of the classical spins, coupled
// along imaginary time by J⊥(Γ).  Γ follows a geometric schedule (down, or up
// and down again for reverse annealing) while Metropolis sweeps run at a fixed
// β.  Optional replicas at stronger fields exchange configurations.
// Independent restarts run on the worker pool; the best restart answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "qubo.hpp"
#include "rng.hpp"

namespace vn {

struct SqaOptions {
    std::optional<Bits> reverse_anneal_from;  // classical start state, or a forward anneal
    std::size_t n_trotter = 0;                // M
    double beta = 0.0;
    double gamma_start = 0.0;
    double gamma_end = 0.0;
    std::size_t n_anneal_steps = 0;  // T
    std::size_t n_sweeps_per_step = 0;
    std::uint64_t seed = 0;
    std::size_t n_pt_replicas = 0;
    bool use_parallel_tempering = false;
    bool collect_diagnostics = false;
    std::size_t n_restarts = 0;
};

struct SqaDiagnostics {
    std::vector<double> gamma_schedule;
    std::vector<double> jperp_schedule;
    std::vector<double> mean_energy;
    std::vector<double> var_energy;
    std::vector<double> mean_magnetisation;
    std::vector<double> acceptance_rate;
    std::vector<double> pt_swap_rate;
    std::vector<double> mean_kinks_per_spin;
    std::vector<double> final_imaginary_time_correlation;
};

struct SqaResult {
    Bits best_bits;
    double best_energy = 0.0;  // +inf (written as null) when no sweep ran
    std::vector<Bits> final_trotter_states;
    std::uint64_t total_sweeps = 0;
    std::optional<SqaDiagnostics> diagnostics;
    std::uint64_t seed_used = 0;
};

using Spin = std::int8_t;

// Spins s in {-1, +1} with x = (1 + s) / 2:
//   E_cl(s) = c - sum_i h_i s_i - sum_{i<k} J_ik s_i s_k,
// equal to the QUBO energy of the matching bits.  Coupling lists are
// compressed rows holding each coupling in the lists of both ends; `upper`
// repeats the couplings once, from the smaller end, in the order the energy
// sums them.
struct IsingProblem {
    std::size_t n = 0;
    double c = 0.0;
    std::vector<double> h;
    std::vector<std::size_t> off;  // n + 1 entries
    std::vector<std::uint32_t> nbr;
    std::vector<double> J;
    struct Bond {
        std::uint32_t i, k;
        double J;
    };
    std::vector<Bond> upper;

    static IsingProblem from_adj(const SparseAdj& a);

    double energy(std::span<const Spin> s) const;
};

struct RestartOutcome {
    std::vector<Spin> best_spins;
    std::vector<Bits> final_trotter_states;
    SqaDiagnostics diagnostics;  // empty arrays unless diagnostics are collected
    double best_energy = 0.0;
    std::uint64_t total_sweeps = 0;
};

// The Γ schedule: geometric from gamma_start down to max(gamma_end, 1e-8), or,
// for reverse annealing, up from there to gamma_start and back down.
std::vector<double> gamma_schedule(const SqaOptions& o);

// Imaginary-time coupling of M slices at field m·Γ and inverse temperature β.
double jperp(double gamma, double m, double beta, std::size_t M);

// Metropolis acceptance of an exchange whose log weight ratio is d·β: taken
// without a draw when d >= 0, else when exp(d·β) exceeds one uniform draw.
bool accept_exchange(double d, double beta, Pcg64& rng);

// Throws InternalFault when n_restarts is 0, or n_trotter is 0 with n > 0.
// `parallel` false runs the restarts in order on the calling thread; the
// result is the same either way.
SqaResult solve_sqa(const Qubo& q, const SqaOptions& o, bool parallel = true);

}  // namespace vn
