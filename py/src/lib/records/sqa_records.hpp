// Document records of simulated quantum annealing.
#pragma once

#include "doc/codec.hpp"
#include "sqa.hpp"

namespace vn::doc {

// Options for solve_sqa_json: only reverse_anneal_from is declared with opt, and the other eleven
// fields use req, including the tempering and diagnostics switches.
template <>
struct Record<vn::SqaOptions> {
    using O = vn::SqaOptions;
    static constexpr std::string_view name = "SqaOptions";
    static constexpr auto fields = std::make_tuple(
        opt("reverse_anneal_from", &O::reverse_anneal_from), req("n_trotter", &O::n_trotter), req("beta", &O::beta),
        req("gamma_start", &O::gamma_start), req("gamma_end", &O::gamma_end),
        req("n_anneal_steps", &O::n_anneal_steps), req("n_sweeps_per_step", &O::n_sweeps_per_step),
        req("seed", &O::seed), req("n_pt_replicas", &O::n_pt_replicas),
        req("use_parallel_tempering", &O::use_parallel_tempering),
        req("collect_diagnostics", &O::collect_diagnostics), req("n_restarts", &O::n_restarts));
};

// Written inside SqaResult under the key diagnostics; all nine series and rates are declared with
// req.
template <>
struct Record<vn::SqaDiagnostics> {
    using D = vn::SqaDiagnostics;
    static constexpr std::string_view name = "SqaDiagnostics";
    static constexpr auto fields = std::make_tuple(
        req("gamma_schedule", &D::gamma_schedule), req("jperp_schedule", &D::jperp_schedule),
        req("mean_energy", &D::mean_energy), req("var_energy", &D::var_energy),
        req("mean_magnetisation", &D::mean_magnetisation), req("acceptance_rate", &D::acceptance_rate),
        req("pt_swap_rate", &D::pt_swap_rate), req("mean_kinks_per_spin", &D::mean_kinks_per_spin),
        req("final_imaginary_time_correlation", &D::final_imaginary_time_correlation));
};

// Result of solve_sqa: best bits and energy, final_trotter_states, total_sweeps, the diagnostics
// record and seed_used, all declared with req.
template <>
struct Record<vn::SqaResult> {
    using R = vn::SqaResult;
    static constexpr std::string_view name = "SqaResult";
    static constexpr auto fields = std::make_tuple(
        req("best_bits", &R::best_bits), req("best_energy", &R::best_energy),
        req("final_trotter_states", &R::final_trotter_states), req("total_sweeps", &R::total_sweeps),
        req("diagnostics", &R::diagnostics), req("seed_used", &R::seed_used));
};

}  // namespace vn::doc
