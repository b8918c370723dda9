/*
 * Tests the CDCL solver: the Luby sequence, hand-checked edge cases of clause loading, conflict
 * budgets and restart counts, rejection of unusable decays, agreement with exhaustive search on
 * small random formulas, and pigeonhole instances. The core check runs Reference, a slow literal
 * rendering of the same search, and requires every decision rule of cdcl_detail::solve_cdcl to
 * reproduce its status, model and each counter exactly. Reference first loads and simplifies
 * clauses, then run alternates propagate with either a decision or first-UIP analysis, backjump,
 * restart and budget checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "cdcl.hpp"
#include "rng.hpp"

namespace {

using Clauses = std::vector<std::vector<std::int32_t>>;
using vn::CdclOptions;
using vn::CdclResult;
using vn::CdclStatus;
using vn::cdcl_detail::DecisionRule;

// The seed is fixed at 7; an empty budget means no conflict limit.
CdclOptions options(double decay = 0.95, std::uint64_t luby_base = 100, std::optional<std::uint64_t> budget = {}) {
    CdclOptions o;
    o.max_conflicts = budget;
    o.seed = 7;
    o.var_decay = decay;
    o.luby_base = luby_base;
    return o;
}

CdclResult solve(std::uint32_t n, const Clauses& clauses, const CdclOptions& o = options(),
                 DecisionRule rule = DecisionRule::HeapChecked) {
    auto r = vn::cdcl_detail::solve_cdcl(n, clauses, o, rule);
    EXPECT_TRUE(r.has_value());
    // On an error the expectation fails and a default result comes back, so the caller's checks
    // still run.
    return r.value_or(CdclResult{});
}

void expect_same(const CdclResult& a, const CdclResult& b) {
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.assignment, b.assignment);
    EXPECT_EQ(a.decisions, b.decisions);
    EXPECT_EQ(a.conflicts, b.conflicts);
    EXPECT_EQ(a.restarts, b.restarts);
    EXPECT_EQ(a.learnt_clauses_kept, b.learnt_clauses_kept);
}

// Random k-SAT over distinct variables; with `wild` some literals are 0 or
// beyond n and some clauses are empty or repeat a variable.
Clauses random_cnf(std::uint32_t n, std::size_t m, std::uint32_t k, std::uint64_t seed, bool wild = false) {
    vn::Pcg64Fast g(seed);
    Clauses cs;
    for (std::size_t c = 0; c < m; ++c) {
        std::vector<std::int32_t> clause;
        // Wild clauses take their length from g.index(k + 1), which can be zero and so yield an
        // empty clause.
        const std::uint32_t len = wild ? static_cast<std::uint32_t>(g.index(k + 1)) : k;
        while (clause.size() < len) {
            auto v = static_cast<std::int32_t>(g.index(n) + 1);
            if (!wild) {
                bool dup = false;
                for (auto l : clause) dup = dup || std::abs(l) == v;
                // A repeated variable is redrawn, keeping k distinct variables.
                if (dup) continue;
            } else if (g.index(40) == 0) {
                // Wild clauses may repeat variables and, when g.index(40) is 0, use variable 0 or
                // n + 1, which in_range later rejects.
                v = g.bit() ? 0 : static_cast<std::int32_t>(n + 1);
            }
            clause.push_back(g.bit() ? v : -v);
        }
        cs.push_back(clause);
    }
    return cs;
}

// Whether the clause takes part in the formula: no literal 0 or beyond n.
bool in_range(const std::vector<std::int32_t>& clause, std::uint32_t n) {
    for (auto l : clause)
        if (l == 0 || l == std::numeric_limits<std::int32_t>::min() || static_cast<std::uint32_t>(std::abs(l)) > n)
            return false;
    return true;
}

bool satisfies(const Clauses& cs, std::uint32_t n, const std::vector<bool>& x) {
    for (const auto& clause : cs) {
        // Out-of-range clauses are skipped as the solver ignores them; an empty clause passes
        // in_range and is never satisfied, so it falsifies the formula.
        if (!in_range(clause, n)) continue;
        bool sat = false;
        for (auto l : clause) sat = sat || x[std::abs(l) - 1] == (l > 0);
        if (!sat) return false;
    }
    return true;
}

bool brute_force_sat(const Clauses& cs, std::uint32_t n) {
    std::vector<bool> x(n);
    // Enumerates all 2^n assignments, bit v giving variable v + 1; practical only for the small n
    // used here.
    for (std::uint64_t bits = 0; bits < (std::uint64_t{1} << n); ++bits) {
        for (std::uint32_t v = 0; v < n; ++v) x[v] = (bits >> v) & 1;
        if (satisfies(cs, n, x)) return true;
    }
    return false;
}

// Pigeonhole: p pigeons in h holes; variable (i, j) says pigeon i sits in hole j.
Clauses pigeonhole(std::int32_t p, std::int32_t h) {
    // Pigeon i in hole j is variable i·h + j + 1; pigeonhole(5, 4) has 20 variables and 5 + 4·10 =
    // 45 clauses.
    auto var = [h](std::int32_t i, std::int32_t j) { return i * h + j + 1; };
    Clauses cs;
    for (std::int32_t i = 0; i < p; ++i) {
        std::vector<std::int32_t> some;
        for (std::int32_t j = 0; j < h; ++j) some.push_back(var(i, j));
        cs.push_back(some);
    }
    // At most one pigeon per hole: a negative binary clause for each pair of pigeons in each hole.
    for (std::int32_t j = 0; j < h; ++j)
        for (std::int32_t a = 0; a < p; ++a)
            for (std::int32_t b = a + 1; b < p; ++b) cs.push_back({-var(a, j), -var(b, j)});
    return cs;
}

// ---- an independent, literal rendering of the search ----------------------
//
// Clauses as separate vectors, values per variable (1 true, 2 false), watch
// lists taken out of their slot while walked, decisions by linear scan.  Slow
// and plain, it fixes what every counter must be.
struct Reference {
    // A trail entry: the literal, the decision level it was set at, and the clause that forced it,
    // or none for decisions and level-0 units.
    struct Entry {
        std::uint32_t lit, level, reason;
    };
    // Sentinel for both "no reason clause" and "no conflict".
    static constexpr std::uint32_t none = 0xFFFFFFFF;

    std::uint32_t n;
    CdclOptions o;
    double inc = 1.0;
    // inc is what bump adds; dividing it by var_decay after each conflict weighs recent bumps
    // more. restart_limit starts at luby_base, matching luby(1) = 1.
    std::uint64_t conflicts = 0, decisions = 0, restarts = 0, luby_index = 1, restart_limit;
    // values: 0 unassigned, 1 true, 2 false. seen marks variables only during conflict analysis.
    std::vector<std::uint8_t> values, seen;
    std::vector<double> activity;
    // limits[d] is the trail length when level d + 1 opened, so limits.size() is the current
    // decision level.
    std::vector<std::uint32_t> level, limits;
    std::vector<Entry> trail;
    struct Clause {
        std::vector<std::uint32_t> lits;
        bool learnt;
    };
    std::vector<Clause> db;
    // watches[l] holds db indices of clauses watching literal l; each stored clause is watched by
    // its first two literals.
    std::vector<std::vector<std::uint32_t>> watches;

    Reference(std::uint32_t n_, const CdclOptions& o_)
        : n(n_), o(o_), restart_limit(o_.luby_base), values(n_), seen(n_), activity(n_), level(n_),
          watches(2 * n_) {}

    // Literal l is variable l >> 1, negated when bit 0 is set; l ^ 1 is its complement. A positive
    // literal is true at value 1, a negative one at value 2.
    bool is_true(std::uint32_t l) const { return values[l >> 1] == ((l & 1) ? 2 : 1); }
    bool is_false(std::uint32_t l) const { return values[l >> 1] == ((l & 1) ? 1 : 2); }
    // On an assigned variable nothing changes and the result says whether l agrees; otherwise l is
    // set at the current level.
    bool enqueue(std::uint32_t l, std::uint32_t reason) {
        if (values[l >> 1]) return is_true(l);
        values[l >> 1] = (l & 1) ? 2 : 1;
        level[l >> 1] = static_cast<std::uint32_t>(limits.size());
        trail.push_back({l, static_cast<std::uint32_t>(limits.size()), reason});
        return true;
    }
    void bump(std::uint32_t v) {
        activity[v] += inc;
        // Past 1e100 all activities and inc are scaled by 1e-100, preserving order; infinite
        // values stay infinite, producing ties.
        if (activity[v] > 1e100) {
            for (auto& a : activity) a *= 1e-100;
            inc *= 1e-100;
        }
    }
    void undo_to(std::size_t level_b) {
        // Does nothing when already at or below level_b; otherwise pops the trail back to
        // limits[level_b]. level[] entries stay stale until the next enqueue overwrites them.
        if (level_b >= limits.size()) return;
        while (trail.size() > limits[level_b]) {
            values[trail.back().lit >> 1] = 0;
            trail.pop_back();
        }
        limits.resize(level_b);
    }

    std::optional<CdclStatus> load(const Clauses& cs) {
        for (const auto& clause : cs) {
            if (!in_range(clause, n)) continue;
            std::vector<std::uint32_t> c;
            // Encodes +v as 2(v − 1) and −v as 2(v − 1) + 1.
            for (auto l : clause) c.push_back(2 * (std::abs(l) - 1) + (l < 0));
            std::sort(c.begin(), c.end());
            c.erase(std::unique(c.begin(), c.end()), c.end());
            bool taut = false;
            // After sorting, x and ¬x sit side by side and differ only in bit 0, so a tautology
            // shows as a neighbouring pair with XOR 1.
            for (std::size_t k = 1; k < c.size(); ++k) taut = taut || (c[k - 1] ^ c[k]) == 1;
            if (taut) continue;
            // An empty in-range clause ends loading as Unsat at once with every counter zero, even
            // after good clauses.
            if (c.empty()) return CdclStatus::Unsat;
            std::vector<std::uint32_t> kept;
            bool sat = false;
            // Simplifies only against units enqueued by earlier clauses: for {2}, {2, 1}, {1, -2}
            // the second is satisfied and dropped, the third shrinks to the unit 1, so no decision
            // is needed.
            for (auto l : c) {
                if (is_true(l)) sat = true;
                else if (!is_false(l)) kept.push_back(l);
            }
            if (sat) continue;
            if (kept.empty()) return CdclStatus::Unsat;
            if (kept.size() == 1) {
                // A unit becomes a level-0 assignment without reason, propagated later when run
                // starts propagate at head 0.
                enqueue(kept[0], none);
                continue;
            }
            db.push_back({kept, false});
            watches[kept[0]].push_back(static_cast<std::uint32_t>(db.size() - 1));
            watches[kept[1]].push_back(static_cast<std::uint32_t>(db.size() - 1));
        }
        return std::nullopt;
    }

    std::uint32_t propagate(std::size_t& head) {
        while (head < trail.size()) {
            const std::uint32_t f = trail[head].lit ^ 1;
            // The list of the literal just made false is moved out and its slot cleared; survivors
            // gathered in stay, in original order, are written back after the walk.
            std::vector<std::uint32_t> list = std::move(watches[f]), stay;
            watches[f].clear();
            std::uint32_t conflict = none;
            for (std::size_t i = 0; i < list.size(); ++i) {
                auto& c = db[list[i]].lits;
                // Keep the false watch in slot 1 so c[0] is the other watch.
                if (c[0] == f) std::swap(c[0], c[1]);
                if (is_true(c[0])) {
                    stay.push_back(list[i]);
                    continue;
                }
                bool moved = false;
                // Any non-false literal beyond the two watches takes over slot 1, and the clause
                // moves to that literal's list.
                for (std::size_t k = 2; k < c.size() && !moved; ++k)
                    if (!is_false(c[k])) {
                        std::swap(c[1], c[k]);
                        watches[c[1]].push_back(list[i]);
                        moved = true;
                    }
                if (moved) continue;
                stay.push_back(list[i]);
                // With no replacement: if the other watch is false as well, this clause is the
                // conflict and unvisited entries are kept as they were; otherwise c[0] is forced
                // with this clause as reason.
                if (is_false(c[0])) {
                    conflict = list[i];
                    for (std::size_t r = i + 1; r < list.size(); ++r) stay.push_back(list[r]);
                    break;
                }
                enqueue(c[0], list[i]);
            }
            watches[f] = stay;
            ++head;
            if (conflict != none) return conflict;
        }
        return none;
    }

    CdclResult run(const Clauses& cs) {
        CdclResult r;
        if (auto early = load(cs)) {
            r.status = *early;
            return r;
        }
        std::size_t head = 0;
        for (;;) {
            const std::uint32_t confl = propagate(head);
            if (confl == none) {
                double best = -1.0;
                std::uint32_t pick = none;
                for (std::uint32_t v = 0; v < n; ++v)
                    if (!values[v] && activity[v] > best) best = activity[v], pick = v;
                if (pick == none) {
                    r.status = CdclStatus::Sat;
                    for (auto v : values) r.assignment.push_back(v == 1);
                    break;
                }
                limits.push_back(static_cast<std::uint32_t>(trail.size()));
                ++decisions;
                // Every decision sets its variable false, which is why a formula without clauses
                // takes n decisions and gives an all-false model.
                enqueue(2 * pick + 1, none);
                continue;
            }
            ++conflicts;
            const auto cur = static_cast<std::uint32_t>(limits.size());
            // A conflict without decisions refutes the formula; it is counted first, and this
            // check precedes the budget check, so a budget reached here still yields Unsat.
            if (cur == 0) {
                r.status = CdclStatus::Unsat;
                break;
            }
            // learnt[0] is reserved for the asserting literal; remember lists every marked
            // variable so the marks can be cleared afterwards.
            std::vector<std::uint32_t> learnt{0}, remember, study = db[confl].lits;
            int counter = 0;
            std::size_t cursor = trail.size();
            for (;;) {
                // Each new variable is bumped in clause order; counter tracks unresolved
                // current-level variables, lower nonzero levels join the learnt clause, level-0
                // literals are dropped.
                for (auto l : study) {
                    if (seen[l >> 1]) continue;
                    bump(l >> 1);
                    seen[l >> 1] = 1;
                    remember.push_back(l >> 1);
                    if (level[l >> 1] == cur) ++counter;
                    else if (level[l >> 1] > 0) learnt.push_back(l);
                }
                // Steps back to the latest current-level variable still marked; when counter then
                // reaches zero it is the first unique implication point and its negation becomes
                // learnt[0].
                do --cursor;
                while (!(trail[cursor].level == cur && seen[trail[cursor].lit >> 1]));
                const Entry p = trail[cursor];
                seen[p.lit >> 1] = 0;
                if (--counter == 0) {
                    learnt[0] = p.lit ^ 1;
                    break;
                }
                study.clear();
                // Otherwise resolve on its reason, leaving out the pivot's own literal.
                for (auto l : db[p.reason].lits)
                    if ((l >> 1) != (p.lit >> 1)) study.push_back(l);
            }
            for (auto v : remember) seen[v] = 0;
            std::uint32_t b = 0;
            // The backjump level is the highest level among the other literals, moved into slot 1
            // so both watches fit after undo; the first such literal wins ties. A unit learnt
            // clause jumps to level 0.
            if (learnt.size() > 1) {
                std::size_t best = 1;
                for (std::size_t k = 2; k < learnt.size(); ++k)
                    if (level[learnt[k] >> 1] > level[learnt[best] >> 1]) best = k;
                std::swap(learnt[1], learnt[best]);
                b = level[learnt[1] >> 1];
            }
            undo_to(b);
            // The kept trail is already propagated, so propagation resumes at its new end.
            head = trail.size();
            if (learnt.size() == 1) {
                // Learnt units are enqueued at level 0 and never stored, so they do not count in
                // learnt_clauses_kept.
                enqueue(learnt[0], none);
            } else {
                db.push_back({learnt, true});
                const auto idx = static_cast<std::uint32_t>(db.size() - 1);
                watches[learnt[0]].push_back(idx);
                watches[learnt[1]].push_back(idx);
                enqueue(learnt[0], idx);
            }
            // Grows inc instead of decaying every activity; a decay above 1 shrinks inc toward
            // underflow.
            inc /= o.var_decay;
            if (conflicts >= restart_limit) {
                undo_to(0);
                ++restarts;
                ++luby_index;
                // With luby_base 0 the limit equals conflicts, so every conflict restarts. head =
                // 0 re-propagates the whole level-0 trail.
                restart_limit = conflicts + vn::luby(luby_index) * o.luby_base;
                head = 0;
            }
            // Checked after any restart, so a restart at the last allowed conflict is still
            // counted.
            if (o.max_conflicts && conflicts >= *o.max_conflicts) {
                r.status = CdclStatus::Unknown;
                break;
            }
        }
        r.decisions = decisions;
        r.conflicts = conflicts;
        r.restarts = restarts;
        // No clause is ever deleted, so this counts every non-unit learnt clause.
        for (const auto& c : db) r.learnt_clauses_kept += c.learnt;
        return r;
    }
};

// ---- tests -----------------------------------------------------------------

TEST(Cdcl, LubySequence) {
    const std::vector<std::uint64_t> expected{1, 1, 2, 1, 1, 2, 4, 1, 1, 2, 1, 1, 2, 4, 8, 1, 1, 2};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(vn::luby(i + 1), expected[i]) << i + 1;
    // For i = 2^k − 1 the Luby value is 2^(k − 1); here k = 40.
    EXPECT_EQ(vn::luby((std::uint64_t{1} << 40) - 1), std::uint64_t{1} << 39);
}

struct EdgeCase {
    const char* name;
    std::uint32_t n;
    Clauses clauses;
    CdclStatus status;
    std::vector<bool> assignment;
    std::uint64_t decisions, conflicts;
};

TEST(Cdcl, EdgeCases) {
    const std::int32_t min32 = std::numeric_limits<std::int32_t>::min();
    const std::vector<EdgeCase> cases{
        {"nothing", 0, {}, CdclStatus::Sat, {}, 0, 0},
        {"only ignored clauses", 0, {{1}, {0}, {-1, 2}}, CdclStatus::Sat, {}, 0, 0},
        {"empty clause after good ones", 3, {{1, 2}, {-3}, {}, {2}}, CdclStatus::Unsat, {}, 0, 0},
        {"unit against unit", 1, {{1}, {-1}}, CdclStatus::Unsat, {}, 0, 0},
        {"clause beyond n is ignored", 1, {{2}}, CdclStatus::Sat, {false}, 1, 0},
        {"zero literal ignores the clause", 2, {{1, 0}, {2}}, CdclStatus::Sat, {false, true}, 1, 0},
        {"-2^31 ignores the clause", 2, {{2, min32}, {-2, 1}}, CdclStatus::Sat, {false, false}, 1, 0},
        {"tautology ignored", 3, {{1, -1, 2}}, CdclStatus::Sat, {false, false, false}, 3, 0},
        {"no clauses: all false", 4, {}, CdclStatus::Sat, {false, false, false, false}, 4, 0},
        {"negative literal everywhere", 3, {{-1, 2}, {-2, -3, 1}, {-3}}, CdclStatus::Sat, {false, false, false}, 2, 0},
        {"unit satisfies a later clause", 2, {{2}, {2, 1}, {1, -2}}, CdclStatus::Sat, {true, true}, 0, 0},
        {"level-0 conflict ignores the budget", 2, {{-1, 2}, {-1, -2}, {1}}, CdclStatus::Unsat, {}, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Base 0 and budget 0: a conflict above level 0 would restart and stop as Unknown, so each
        // case settles without such a conflict.
        const CdclResult r = solve(c.n, c.clauses, options(0.95, 0, 0));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.assignment, c.assignment);
        EXPECT_EQ(r.decisions, c.decisions);
        EXPECT_EQ(r.conflicts, c.conflicts);
        EXPECT_EQ(r.restarts, 0u);
        EXPECT_EQ(r.learnt_clauses_kept, 0u);
    }
}

TEST(Cdcl, DuplicateLiteralsAreMergedIntoOneClause) {
    // [2, 2, -3] is stored as (+2, -3): deciding x2 false forces x3 false.
    const CdclResult r = solve(3, {{2, 2, -3}});
    EXPECT_EQ(r.status, CdclStatus::Sat);
    EXPECT_EQ(r.assignment, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(r.decisions, 2u);
    // With x3 forced true, (+2, -3) must make x2 true by propagation.
    const CdclResult forced = solve(3, {{2, 2, -3}, {3}});
    // x3 is true after loading, so propagating it forces x2 true; only x1 is decided, false.
    EXPECT_EQ(forced.assignment, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(forced.decisions, 1u);
}

// The four clauses over two variables, traced by hand: deciding x1 false
// forces x2 by (x1 | x2) and conflicts on (x1 | !x2); the learnt unit x1 then
// conflicts at level 0.
TEST(Cdcl, HandTracedRefutation) {
    const Clauses all4{{1, 2}, {1, -2}, {-1, 2}, {-1, -2}};
    struct Row {
        std::uint64_t luby_base, restarts;
    };
    // Base 100 never restarts; bases 1 and 0 restart after the first conflict, whose learnt unit
    // x1 then meets the level-0 conflict before any second restart.
    for (const Row row : {Row{100, 0}, Row{1, 1}, Row{0, 1}}) {
        const CdclResult r = solve(2, all4, options(0.95, row.luby_base));
        EXPECT_EQ(r.status, CdclStatus::Unsat);
        EXPECT_EQ(r.decisions, 1u);
        EXPECT_EQ(r.conflicts, 2u);
        EXPECT_EQ(r.restarts, row.restarts) << row.luby_base;
        EXPECT_EQ(r.learnt_clauses_kept, 0u);
    }
}

TEST(Cdcl, ConflictBudget) {
    const Clauses php = pigeonhole(5, 4);
    // Budget 0 stops at the first conflict, which here occurs above level 0, leaving no model.
    const CdclResult first = solve(20, php, options(0.95, 100, 0));
    EXPECT_EQ(first.status, CdclStatus::Unknown);
    EXPECT_EQ(first.conflicts, 1u);
    EXPECT_TRUE(first.assignment.empty());

    const CdclResult ten = solve(20, php, options(0.95, 100, 10));
    EXPECT_EQ(ten.status, CdclStatus::Unknown);
    EXPECT_EQ(ten.conflicts, 10u);

    const CdclResult full = solve(20, php, options(0.95, 100));
    EXPECT_EQ(full.status, CdclStatus::Unsat);
    EXPECT_GT(full.conflicts, 10u);

    // A budget reached exactly at the refuting conflict still reports Unsat.
    EXPECT_EQ(solve(20, php, options(0.95, 100, full.conflicts)).status, CdclStatus::Unsat);
    // The conflict before the refuting one is above level 0, so a budget one short stops there as
    // Unknown.
    EXPECT_EQ(solve(20, php, options(0.95, 100, full.conflicts - 1)).status, CdclStatus::Unknown);
}

TEST(Cdcl, LubyBaseZeroRestartsAfterEveryConflict) {
    const CdclResult r = solve(20, pigeonhole(5, 4), options(0.95, 0));
    EXPECT_EQ(r.status, CdclStatus::Unsat);
    EXPECT_EQ(r.restarts, r.conflicts - 1);  // all but the final one at level 0
}

TEST(Cdcl, RefusesUnusableDecay) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double d : {0.0, -0.0, -0.5, nan, inf, -inf}) {
        const auto r = vn::solve_cdcl(2, {{1, 2}}, options(d));
        ASSERT_FALSE(r.has_value()) << d;
        EXPECT_EQ(r.error(), "var_decay must be a positive finite number");
    }
    // Any positive finite decay is accepted, including values above 1.
    for (const double d : {1e-300, 0.5, 1.0, 2.0, 1e300}) EXPECT_TRUE(vn::solve_cdcl(2, {{1, 2}}, options(d))) << d;
}

TEST(Cdcl, AgreesWithExhaustiveSearch) {
    int sat = 0, unsat = 0;
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        vn::Pcg64Fast g(seed * 977);
        // Sizes stay small so brute_force_sat's 2^n enumeration is cheap; luby base seed % 5
        // includes 0, and every third seed uses wild clauses.
        const auto n = static_cast<std::uint32_t>(1 + g.index(12));
        const auto k = static_cast<std::uint32_t>(1 + g.index(std::min<std::uint32_t>(4, n)));
        const std::size_t m = g.index(6 * n + 1);
        const bool wild = seed % 3 == 0;
        const Clauses cs = random_cnf(n, m, k, seed, wild);
        const CdclOptions o = options(seed % 2 ? 0.95 : 0.7, seed % 5, std::nullopt);
        const CdclResult r = solve(n, cs, o);
        SCOPED_TRACE(seed);
        if (r.status == CdclStatus::Sat) {
            ++sat;
            ASSERT_EQ(r.assignment.size(), n);
            EXPECT_TRUE(satisfies(cs, n, r.assignment));
        } else {
            ++unsat;
            ASSERT_EQ(r.status, CdclStatus::Unsat);
            EXPECT_TRUE(r.assignment.empty());
            EXPECT_FALSE(brute_force_sat(cs, n));
        }
    }
    // Both outcomes must be well represented so each branch of the check is exercised.
    EXPECT_GT(sat, 50);
    EXPECT_GT(unsat, 50);
}

TEST(Cdcl, PigeonholeIsUnsatAndOneFewerPigeonIsSat) {
    EXPECT_EQ(solve(30, pigeonhole(6, 5)).status, CdclStatus::Unsat);
    const Clauses fits = pigeonhole(5, 5);
    const CdclResult r = solve(25, fits);
    ASSERT_EQ(r.status, CdclStatus::Sat);
    EXPECT_TRUE(satisfies(fits, 25, r.assignment));
}

// Every counter, the status and the model agree with the plain rendering,
// for each decision rule; the checked heap compares every decision with the
// scan.  Decays far from 1 drive the activities through rescaling, overflow
// to infinity and underflow, where ties are common.
TEST(Cdcl, MatchesPlainRenderingExactly) {
    struct Row {
        std::uint32_t n;
        std::size_t m;
        std::uint32_t k;
        double decay;
        std::uint64_t luby_base;
        std::optional<std::uint64_t> budget;
    };
    const std::vector<Row> rows{
        {40, 170, 3, 0.95, 100, {}},  {100, 426, 3, 0.95, 50, {}}, {100, 426, 3, 0.5, 10, {}},
        {50, 213, 3, 1e-30, 5, {}},   {50, 213, 3, 1e-200, 3, {}}, {50, 213, 3, 1.5, 20, {}},
        {50, 213, 3, 1e300, 7, {}},   {30, 300, 4, 0.8, 0, {}},    {80, 340, 3, 0.95, 1, 300},
        {40, 45, 2, 0.9, 4, {}},      {40, 800, 5, 0.99, 30, 500},
    };
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        for (std::uint64_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(::testing::Message() << "row " << r << " seed " << seed);
            const Clauses cs = random_cnf(row.n, row.m, row.k, 1000 * r + seed);
            const CdclOptions o = options(row.decay, row.luby_base, row.budget);
            // Reference takes no rule; each rule of solve_cdcl must match it field by field.
            const CdclResult ref = Reference(row.n, o).run(cs);
            for (auto rule : {DecisionRule::Heap, DecisionRule::Scan, DecisionRule::HeapChecked})
                expect_same(solve(row.n, cs, o, rule), ref);
        }
    }
    const CdclOptions o = options(0.9, 2);
    // A pigeonhole instance adds a long refutation with a short restart interval.
    expect_same(solve(42, pigeonhole(7, 6), o), Reference(42, o).run(pigeonhole(7, 6)));
}

TEST(Cdcl, SeedDoesNotMatter) {
    const Clauses cs = random_cnf(80, 340, 3, 99);
    CdclOptions a = options(), b = options();
    a.seed = 0;
    b.seed = 0xFFFFFFFFFFFFFFFFull;
    // Seeds 0 and all-ones must give identical results in every counter.
    expect_same(solve(80, cs, a), solve(80, cs, b));
}

}  // namespace
