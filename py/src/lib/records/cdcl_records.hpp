// Document records of the CDCL solver.
#pragma once

#include "cdcl.hpp"
#include "doc/codec.hpp"

namespace vn::doc {

// Both keys must be present for a CnfInput to be read.
template <>
struct Record<vn::CnfInput> {
    static constexpr std::string_view name = "CnfInput";
    static constexpr auto fields =
        std::make_tuple(req("n_vars", &vn::CnfInput::n_vars), req("clauses", &vn::CnfInput::clauses));
};

template <>
struct Record<vn::CdclOptions> {
    static constexpr std::string_view name = "CdclOptions";
    // max_conflicts is the only CdclOptions field declared with opt rather than req.
    static constexpr auto fields = std::make_tuple(
        opt("max_conflicts", &vn::CdclOptions::max_conflicts), req("seed", &vn::CdclOptions::seed),
        req("var_decay", &vn::CdclOptions::var_decay), req("luby_base", &vn::CdclOptions::luby_base));
};

// Written only, as "Sat", "Unsat" or "Unknown".
template <>
struct Codec<vn::CdclStatus> {
    // Any status other than Sat or Unsat is written as "Unknown", and that includes an enumerator
    // that does not exist yet.
    static void write(std::string& out, vn::CdclStatus s) {
        append_string(out, s == vn::CdclStatus::Sat ? "Sat" : s == vn::CdclStatus::Unsat ? "Unsat" : "Unknown");
    }
};

template <>
struct Record<vn::CdclResult> {
    static constexpr std::string_view name = "CdclResult";
    // status is written through the CdclStatus codec above. The remaining fields are written by
    // their own codecs.
    static constexpr auto fields = std::make_tuple(
        req("status", &vn::CdclResult::status), req("assignment", &vn::CdclResult::assignment),
        req("decisions", &vn::CdclResult::decisions), req("conflicts", &vn::CdclResult::conflicts),
        req("restarts", &vn::CdclResult::restarts),
        req("learnt_clauses_kept", &vn::CdclResult::learnt_clauses_kept));
};

}  // namespace vn::doc
