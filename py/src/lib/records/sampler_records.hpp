// Document records of the CPU QUBO samplers.
#pragma once

#include "anneal.hpp"
#include "doc/codec.hpp"
#include "exact.hpp"
#include "pop_anneal.hpp"
#include "pt.hpp"

namespace vn::doc {

// Options for solve_sa, read from the options document of solve_qubo_json; the five numeric fields
// use req and only parallel uses opt.
template <>
struct Record<vn::SaOptions> {
    static constexpr std::string_view name = "SaOptions";
    // Each key string equals its member's name, so renaming a key changes the document format seen
    // from Python.
    static constexpr auto fields = std::make_tuple(
        req("num_reads", &vn::SaOptions::num_reads), req("sweeps", &vn::SaOptions::sweeps),
        req("beta_start", &vn::SaOptions::beta_start), req("beta_end", &vn::SaOptions::beta_end),
        req("seed", &vn::SaOptions::seed), opt("parallel", &vn::SaOptions::parallel));
};

// One sample, with the bit vector under bits and its energy under energy.
template <>
struct Record<vn::Sample> {
    static constexpr std::string_view name = "Sample";
    static constexpr auto fields = std::make_tuple(req("bits", &vn::Sample::bits), req("energy", &vn::Sample::energy));
};

// samples and best are both declared with req, each under the member of the same name.
template <>
struct Record<vn::SampleSet> {
    static constexpr std::string_view name = "SampleSet";
    static constexpr auto fields =
        std::make_tuple(req("samples", &vn::SampleSet::samples), req("best", &vn::SampleSet::best));
};

// Holds only max_vars; solve_exact_json passes that single value on to solve_exact, not the whole
// options object.
template <>
struct Record<vn::ExactOptions> {
    static constexpr std::string_view name = "ExactOptions";
    static constexpr auto fields = std::make_tuple(req("max_vars", &vn::ExactOptions::max_vars));
};

// Exact enumeration result: the best bit vector, its energy and the count under
// n_states_enumerated, all declared with req.
template <>
struct Record<vn::ExactResult> {
    static constexpr std::string_view name = "ExactResult";
    static constexpr auto fields = std::make_tuple(req("best_bits", &vn::ExactResult::best_bits),
                                                   req("best_energy", &vn::ExactResult::best_energy),
                                                   req("n_states_enumerated", &vn::ExactResult::n_states_enumerated));
};

// Options for solve_pt_json; all fields except parallel are declared with req, and parallel alone
// with opt.
template <>
struct Record<vn::PtOptions> {
    static constexpr std::string_view name = "PtOptions";
    static constexpr auto fields = std::make_tuple(
        req("num_replicas", &vn::PtOptions::num_replicas), req("sweeps", &vn::PtOptions::sweeps),
        req("swap_interval", &vn::PtOptions::swap_interval), req("beta_min", &vn::PtOptions::beta_min),
        req("beta_max", &vn::PtOptions::beta_max), req("num_runs", &vn::PtOptions::num_runs),
        req("seed", &vn::PtOptions::seed), opt("parallel", &vn::PtOptions::parallel));
};

// Besides bits and energy, a tempering sample carries the value under beta.
template <>
struct Record<vn::PtSample> {
    static constexpr std::string_view name = "PtSample";
    static constexpr auto fields = std::make_tuple(req("bits", &vn::PtSample::bits),
                                                   req("energy", &vn::PtSample::energy),
                                                   req("beta", &vn::PtSample::beta));
};

// Tempering result: samples, best and swap_acceptance, all three declared with req.
template <>
struct Record<vn::PtResult> {
    static constexpr std::string_view name = "PtResult";
    static constexpr auto fields = std::make_tuple(req("samples", &vn::PtResult::samples),
                                                   req("best", &vn::PtResult::best),
                                                   req("swap_acceptance", &vn::PtResult::swap_acceptance));
};

// Options for solve_pa_json: seven fields, with six declared with req and parallel with opt.
template <>
struct Record<vn::PaOptions> {
    static constexpr std::string_view name = "PaOptions";
    static constexpr auto fields = std::make_tuple(
        req("population_size", &vn::PaOptions::population_size),
        req("num_beta_steps", &vn::PaOptions::num_beta_steps),
        req("mcmc_sweeps_per_step", &vn::PaOptions::mcmc_sweeps_per_step),
        req("beta_min", &vn::PaOptions::beta_min), req("beta_max", &vn::PaOptions::beta_max),
        req("seed", &vn::PaOptions::seed), opt("parallel", &vn::PaOptions::parallel));
};

// Population annealing result: best bits and energy, beta_final and ess, all declared with req.
template <>
struct Record<vn::PaResult> {
    static constexpr std::string_view name = "PaResult";
    static constexpr auto fields = std::make_tuple(
        req("best_bits", &vn::PaResult::best_bits), req("best_energy", &vn::PaResult::best_energy),
        req("beta_final", &vn::PaResult::beta_final), req("ess", &vn::PaResult::ess));
};

}  // namespace vn::doc
