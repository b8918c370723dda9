// Document records of the quantum Monte Carlo solvers.
#pragma once

#include <array>
#include <cstdint>
#include <tuple>
#include <vector>

#include "doc/codec.hpp"
#include "heisenberg_sse.hpp"
#include "tfim_sse.hpp"

namespace vn {

// The input documents; bonds as fixed-length arrays.
struct TfimInput {
    std::uint32_t n_sites = 0;
    std::vector<std::tuple<std::uint32_t, std::uint32_t, double>> bonds;  // [i, j, J]

    // Builds a fresh vector in bond order on each call; both the record's check and
    // solve_tfim_sse_json call it.
    std::vector<TfimBond> core_bonds() const {
        std::vector<TfimBond> out;
        out.reserve(bonds.size());
        // Braced initialisation relies on TfimBond taking i, j and J in that order.
        for (const auto& [i, j, J] : bonds) out.push_back({i, j, J});
        return out;
    }
};

// Bonds here are pairs with no coupling; solve_heisenberg_sse_json converts them into
// HeisenbergBond values itself.
struct HeisenbergInput {
    std::uint32_t n_sites = 0;
    std::vector<std::array<std::uint32_t, 2>> bonds;  // [i, j]
};

}  // namespace vn

namespace vn::doc {

// n_sites and bonds are both required, and check adds a validation step after reading.
template <>
struct Record<vn::TfimInput> {
    static constexpr std::string_view name = "TfimInput";
    static constexpr auto fields =
        std::make_tuple(req("n_sites", &vn::TfimInput::n_sites), req("bonds", &vn::TfimInput::bonds));
    // Bonds that cannot be simulated are the input document's fault, found
    // before the options document is read.
    static std::optional<std::string> check(const vn::TfimInput& in) {
        // An error from check_tfim_bonds becomes the record's message text, and success maps to
        // nullopt.
        auto ok = vn::check_tfim_bonds(in.n_sites, in.core_bonds());
        return ok ? std::nullopt : std::optional<std::string>(ok.error());
    }
};

// Six fields are declared with req; both correlation flags, n_tau_bins and use_quantum_cluster are
// declared with opt.
template <>
struct Record<vn::TfimSseOptions> {
    using O = vn::TfimSseOptions;
    static constexpr std::string_view name = "TfimSseOptions";
    static constexpr auto fields = std::make_tuple(
        req("beta", &O::beta), req("h", &O::h), req("n_thermalize", &O::n_thermalize),
        req("n_measure", &O::n_measure), req("initial_cutoff", &O::initial_cutoff), req("seed", &O::seed),
        opt("compute_correlations", &O::compute_correlations),
        opt("compute_imag_time_correlations", &O::compute_imag_time_correlations),
        opt("n_tau_bins", &O::n_tau_bins), opt("use_quantum_cluster", &O::use_quantum_cluster));
};

// All eleven result fields, including both correlation lists, are declared with req.
template <>
struct Record<vn::TfimSseResult> {
    using R = vn::TfimSseResult;
    static constexpr std::string_view name = "TfimSseResult";
    static constexpr auto fields = std::make_tuple(
        req("energy", &R::energy), req("energy_per_spin", &R::energy_per_spin), req("mean_m2", &R::mean_m2),
        req("susceptibility", &R::susceptibility), req("specific_heat_per_spin", &R::specific_heat_per_spin),
        req("mean_n", &R::mean_n), req("var_n", &R::var_n), req("final_cutoff", &R::final_cutoff),
        req("total_sweeps", &R::total_sweeps), req("spin_correlations", &R::spin_correlations),
        req("imag_time_correlations", &R::imag_time_correlations));
};

// Unlike TfimInput this record defines no check, so bond faults show up only when
// solve_heisenberg_sse runs, under the input prefix.
template <>
struct Record<vn::HeisenbergInput> {
    static constexpr std::string_view name = "HeisenbergInput";
    static constexpr auto fields = std::make_tuple(req("n_sites", &vn::HeisenbergInput::n_sites),
                                                   req("bonds", &vn::HeisenbergInput::bonds));
};

// Five fields, all declared with req; unlike the TFIM options there is no h and no optional
// switch.
template <>
struct Record<vn::HeisenbergSseOptions> {
    using O = vn::HeisenbergSseOptions;
    static constexpr std::string_view name = "HeisenbergSseOptions";
    static constexpr auto fields =
        std::make_tuple(req("beta", &O::beta), req("n_thermalize", &O::n_thermalize),
                        req("n_measure", &O::n_measure), req("initial_cutoff", &O::initial_cutoff),
                        req("seed", &O::seed));
};

// Eight fields, all declared with req, with uniform_susceptibility in place of the TFIM
// susceptibility and mean_m2.
template <>
struct Record<vn::HeisenbergSseResult> {
    using R = vn::HeisenbergSseResult;
    static constexpr std::string_view name = "HeisenbergSseResult";
    static constexpr auto fields = std::make_tuple(
        req("energy", &R::energy), req("energy_per_spin", &R::energy_per_spin),
        req("specific_heat_per_spin", &R::specific_heat_per_spin),
        req("uniform_susceptibility", &R::uniform_susceptibility), req("mean_n", &R::mean_n),
        req("var_n", &R::var_n), req("final_cutoff", &R::final_cutoff), req("total_sweeps", &R::total_sweeps));
};

}  // namespace vn::doc
