// Conflict-driven clause learning for CNF formulas.
//
// Two watched literals per clause, first-UIP analysis without minimisation,
// activity-ordered decisions with a fixed negative phase, Luby restarts and no
// deletion of learnt clauses.  The search draws no random numbers: the same
// clauses and options always give the same status, model and counters.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vn {

// A CNF instance: variables 1..n_vars, clauses of DIMACS literals (+v, -v).
struct CnfInput {
    std::uint32_t n_vars = 0;
    std::vector<std::vector<std::int32_t>> clauses;
};

struct CdclOptions {
    std::optional<std::uint64_t> max_conflicts;  // none: no budget
    std::uint64_t seed = 0;                      // read, never used: the search is deterministic
    double var_decay = 0.0;                      // activity increment is divided by it per conflict
    std::uint64_t luby_base = 0;                 // conflicts per unit of the Luby sequence
};

enum class CdclStatus { Sat, Unsat, Unknown };

struct CdclResult {
    CdclStatus status = CdclStatus::Unknown;
    std::vector<bool> assignment;  // n_vars values when Sat, otherwise empty
    std::uint64_t decisions = 0;
    std::uint64_t conflicts = 0;
    std::uint64_t restarts = 0;
    std::uint64_t learnt_clauses_kept = 0;
};

// Decides the formula.  The only refusal is a `var_decay` that is not a
// positive finite number (activities would turn infinite, negative or NaN and
// the decision step could find no variable); it is reported before any work.
std::expected<CdclResult, std::string> solve_cdcl(std::uint32_t n_vars,
                                                  const std::vector<std::vector<std::int32_t>>& clauses,
                                                  const CdclOptions& options);

// luby(i) for i >= 1: 1, 1, 2, 1, 1, 2, 4, 1, 1, 2, 1, 1, 2, 4, 8, ...
std::uint64_t luby(std::uint64_t i);

namespace cdcl_detail {

// How the next decision variable is found.  All three choose the same
// variable: the unassigned one of greatest activity, lowest index on ties.
enum class DecisionRule {
    Heap,         // binary heap, O(log n) per decision
    Scan,         // linear scan over all variables
    HeapChecked,  // heap, with every choice compared against the scan
};

struct CdclStats {
    std::uint64_t assignments = 0;  // literals put on the trail, loading included
};

std::expected<CdclResult, std::string> solve_cdcl(std::uint32_t n_vars,
                                                  const std::vector<std::vector<std::int32_t>>& clauses,
                                                  const CdclOptions& options, DecisionRule rule,
                                                  CdclStats* stats = nullptr);

}  // namespace cdcl_detail

}  // namespace vn
