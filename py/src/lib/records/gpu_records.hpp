// Document records of the GPU samplers.
#pragma once

#include "doc/codec.hpp"
#include "gpu.hpp"
#include "gpu_pa.hpp"

namespace vn::doc {

// No check hook is declared here, unlike for GpuPaOptions, so no record-level check runs on these
// values. Every key is required.
template <>
struct Record<vn::GpuSaOptions> {
    static constexpr std::string_view name = "GpuSaOptions";
    static constexpr auto fields = std::make_tuple(
        req("num_chains", &vn::GpuSaOptions::num_chains), req("sweeps", &vn::GpuSaOptions::sweeps),
        req("beta_start", &vn::GpuSaOptions::beta_start), req("beta_end", &vn::GpuSaOptions::beta_end),
        req("seed", &vn::GpuSaOptions::seed));
};

// The same record is written for every GPU SA result. It holds the winning assignment, each
// chain's final energy, and the adapter the work ran on.
template <>
struct Record<vn::GpuSaResult> {
    static constexpr std::string_view name = "GpuSaResult";
    static constexpr auto fields = std::make_tuple(
        req("best_bits", &vn::GpuSaResult::best_bits), req("best_energy", &vn::GpuSaResult::best_energy),
        req("chain_energies", &vn::GpuSaResult::chain_energies), req("adapter_name", &vn::GpuSaResult::adapter_name),
        req("backend_kind", &vn::GpuSaResult::backend_kind));
};

template <>
struct Record<vn::GpuPaOptions> {
    static constexpr std::string_view name = "GpuPaOptions";
    // All six keys are required. The check below delegates to vn::gpu_pa_options_fault, so the
    // refusal text comes from the core's own wording.
    static constexpr auto fields = std::make_tuple(
        req("population_size", &vn::GpuPaOptions::population_size),
        req("num_beta_steps", &vn::GpuPaOptions::num_beta_steps),
        req("mcmc_sweeps_per_step", &vn::GpuPaOptions::mcmc_sweeps_per_step),
        req("beta_min", &vn::GpuPaOptions::beta_min), req("beta_max", &vn::GpuPaOptions::beta_max),
        req("seed", &vn::GpuPaOptions::seed));
    // Options that cannot give a finite ladder are refused before any work.
    static std::optional<std::string> check(const vn::GpuPaOptions& o) { return vn::gpu_pa_options_fault(o); }
};

template <>
struct Record<vn::GpuPaResult> {
    static constexpr std::string_view name = "GpuPaResult";
    // ess has one entry for each step of the beta ladder and goes out through the codec for its
    // member type.
    static constexpr auto fields = std::make_tuple(
        req("best_bits", &vn::GpuPaResult::best_bits), req("best_energy", &vn::GpuPaResult::best_energy),
        req("ess", &vn::GpuPaResult::ess), req("adapter_name", &vn::GpuPaResult::adapter_name),
        req("backend_kind", &vn::GpuPaResult::backend_kind));
};

}  // namespace vn::doc
