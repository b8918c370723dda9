// Conflict-driven clause learning.
//
// Literal codes: variable v (0-based here) gives 2v for +v and 2v+1 for -v;
// the negation flips the lowest bit.
//
// Clause store.  A clause is named by its index in creation order.  Its two
// watched literals and its next four literals sit in one dense array of
// 32-byte heads, any further literals in a flat arena.  A separate array holds
// each clause's two watches XOR-ed together, 4 bytes per clause: most visits
// find the other watch already true, and that test then reads this dense
// array, which stays in cache long after the heads of a growing store no
// longer do.  The search for a replacement watch mostly ends inside the head.  The pair of
// watches is kept unordered: which of the two comes first is never observable,
// because every visit from the list of a literal f first puts f in position 1,
// and a reason clause keeps its implied literal in position 0 for as long as
// it is a reason.  The order of the literals from position 2 on is kept
// exactly.
#include "cdcl.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "fault.hpp"

namespace vn {

std::uint64_t luby(std::uint64_t i) {
    // Walk down the self-similar structure: at i = 2^k - 1 the value is
    // 2^(k-1); elsewhere i maps to i + 1 - 2^(k-1) inside the earlier copy.
    for (;;) {
        std::uint64_t k = 1;  // the smallest power of two greater than i
        while (k <= i) k <<= 1;
        if (k == i + 1) return k >> 1;
        i = i + 1 - (k >> 1);
    }
}

namespace cdcl_detail {
namespace {

constexpr std::uint32_t none = 0xFFFFFFFFu;
constexpr double rescale_above = 1e100;
constexpr double rescale_factor = 1e-100;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

// Max-heap of variables under the order "greater activity first, lower index
// on ties".  The order is total (activities are never NaN), so the top is
// exactly the variable a linear scan would pick among those in the heap.
class VarHeap {
public:
    VarHeap(const std::vector<double>& activity) : act_(activity), pos_(activity.size(), none) {
        heap_.reserve(activity.size());
    }

    bool empty() const { return heap_.empty(); }
    bool contains(std::uint32_t v) const { return pos_[v] != none; }
    std::uint32_t top() const { return heap_[0]; }

    void insert(std::uint32_t v) {
        if (contains(v)) return;
        pos_[v] = static_cast<std::uint32_t>(heap_.size());
        heap_.push_back(v);
        sift_up(pos_[v]);
    }

    void pop() {
        const std::uint32_t last = heap_.back();
        pos_[heap_[0]] = none;
        heap_.pop_back();
        if (heap_.empty()) return;
        heap_[0] = last;
        pos_[last] = 0;
        sift_down(0);
    }

    // After the activity of v grew.
    void increased(std::uint32_t v) {
        if (contains(v)) sift_up(pos_[v]);
    }

    // After every activity was scaled: rounding may have made distinct values
    // equal, which can change the order of a pair, so the heap is rebuilt.
    void rebuild() {
        for (std::size_t k = heap_.size() / 2; k-- > 0;) sift_down(k);
    }

private:
    bool before(std::uint32_t a, std::uint32_t b) const {
        return act_[a] > act_[b] || (act_[a] == act_[b] && a < b);
    }

    void sift_up(std::size_t k) {
        const std::uint32_t v = heap_[k];
        while (k > 0) {
            const std::size_t parent = (k - 1) / 2;
            if (!before(v, heap_[parent])) break;
            place(k, heap_[parent]);
            k = parent;
        }
        place(k, v);
    }

    void sift_down(std::size_t k) {
        const std::uint32_t v = heap_[k];
        const std::size_t n = heap_.size();
        for (;;) {
            std::size_t child = 2 * k + 1;
            if (child >= n) break;
            if (child + 1 < n && before(heap_[child + 1], heap_[child])) ++child;
            if (!before(heap_[child], v)) break;
            place(k, heap_[child]);
            k = child;
        }
        place(k, v);
    }

    void place(std::size_t k, std::uint32_t v) {
        heap_[k] = v;
        pos_[v] = static_cast<std::uint32_t>(k);
    }

    const std::vector<double>& act_;
    std::vector<std::uint32_t> pos_;  // index in heap_, or none
    std::vector<std::uint32_t> heap_;
};

class Solver {
public:
    Solver(std::uint32_t n_vars, const CdclOptions& options, DecisionRule rule)
        : n_(n_vars),
          decay_(options.var_decay),
          luby_base_(options.luby_base),
          restart_limit_(options.luby_base),
          max_conflicts_(options.max_conflicts),
          rule_(rule),
          value_(2 * std::size_t{n_vars}, 0),
          activity_(n_vars, 0.0),
          level_(n_vars, 0),
          watches_(2 * std::size_t{n_vars}),
          heap_(activity_),
          seen_(n_vars, 0) {
        trail_.reserve(n_vars);  // every variable is on the trail at most once
        for (std::uint32_t v = 0; v < n_vars; ++v) heap_.insert(v);
    }

    // Loads the clauses in order; false when the formula is already refuted.
    bool load(const std::vector<std::vector<std::int32_t>>& clauses);

    CdclStatus search();

    CdclResult result(CdclStatus status) const {
        CdclResult r;
        r.status = status;
        if (status == CdclStatus::Sat) {
            r.assignment.resize(n_);
            for (std::uint32_t v = 0; v < n_; ++v) r.assignment[v] = value_[2 * std::size_t{v}] > 0;
        }
        r.decisions = decisions_;
        r.conflicts = conflicts_;
        r.restarts = restarts_;
        r.learnt_clauses_kept = learnt_kept_;
        return r;
    }

    std::uint64_t assignments() const { return assignments_; }

private:
    struct TrailEntry {
        std::uint32_t lit;
        std::uint32_t level;
        std::uint32_t reason;  // index of the forcing clause, or none
    };

    std::uint32_t decision_level() const { return static_cast<std::uint32_t>(trail_lim_.size()); }
    std::int8_t value(std::uint32_t lit) const { return value_[lit]; }  // +1 true, -1 false, 0 unassigned

    void assign(std::uint32_t lit, std::uint32_t reason) {
        value_[lit] = 1;
        value_[lit ^ 1] = -1;
        level_[lit >> 1] = decision_level();
        trail_.push_back({lit, decision_level(), reason});
        ++assignments_;
    }

    // Makes lit true unless its variable is set; then tells whether lit holds.
    bool enqueue(std::uint32_t lit, std::uint32_t reason) {
        if (value(lit) != 0) return value(lit) > 0;
        assign(lit, reason);
        return true;
    }

    void store_clause(const std::vector<std::uint32_t>& lits);
    std::uint32_t other_watch(std::uint32_t c, std::uint32_t lit) const {
        return head(c).watch[0] ^ head(c).watch[1] ^ lit;
    }
    void add_seen_literal(std::uint32_t lit, std::uint32_t current, std::uint32_t& pending);
    std::uint32_t propagate();
    std::uint32_t pick_branch_variable();
    std::uint32_t scan_branch_variable() const;
    void analyze(std::uint32_t conflict);
    std::uint32_t backjump_level();
    void backjump(std::uint32_t level);
    void learn();
    void bump(std::uint32_t v);
    void restart();

    const std::uint32_t n_;
    const double decay_;
    const std::uint64_t luby_base_;
    std::uint64_t restart_limit_;
    const std::optional<std::uint64_t> max_conflicts_;
    const DecisionRule rule_;

    double inc_ = 1.0;
    std::uint64_t conflicts_ = 0;
    std::uint64_t decisions_ = 0;
    std::uint64_t restarts_ = 0;
    std::uint64_t luby_index_ = 1;
    std::uint64_t learnt_kept_ = 0;
    std::uint64_t assignments_ = 0;

    std::vector<std::int8_t> value_;  // per literal code
    std::vector<double> activity_;
    std::vector<std::uint32_t> level_;
    std::vector<TrailEntry> trail_;
    std::vector<std::uint32_t> trail_lim_;
    std::size_t head_ = 0;

    static constexpr std::uint32_t near_count = 4;
    struct alignas(32) ClauseHead {
        std::uint32_t watch[2];          // the watched literals, in either order
        std::uint32_t rest_size;         // number of literals from position 2 on
        std::uint32_t far_begin;         // those beyond the near ones: rest_[far_begin ..]
        std::uint32_t near[near_count];  // literals 2, 3, 4, 5
    };
    std::uint32_t rest_literal(const ClauseHead& h, std::uint32_t k) const {
        return k < near_count ? h.near[k] : rest_[h.far_begin + k - near_count];
    }
    const ClauseHead& head(std::uint32_t c) const { return heads_[c]; }

    std::vector<ClauseHead> heads_;
    std::vector<std::uint32_t> watch_xor_;  // per clause: watch[0] ^ watch[1] of its head
    std::vector<std::uint32_t> rest_;
    std::vector<std::vector<std::uint32_t>> watches_;  // per literal code: clause indices
    std::uint32_t conflict_false_ = none;              // the watch whose walk met the conflict
    VarHeap heap_;

    // Scratch of the conflict analysis.
    std::vector<std::uint8_t> seen_;
    std::vector<std::uint32_t> marked_;
    std::vector<std::uint32_t> learnt_;
};

void Solver::store_clause(const std::vector<std::uint32_t>& lits) {
    // Indices and arena offsets are 32-bit, with one index reserved for "no
    // reason"; a store beyond that is more memory than the solver addresses.
    const std::size_t c = heads_.size();
    if (c >= none || rest_.size() + lits.size() >= none) throw std::bad_alloc();
    ClauseHead h{{lits[0], lits[1]}, static_cast<std::uint32_t>(lits.size() - 2),
                 static_cast<std::uint32_t>(rest_.size()), {}};
    for (std::size_t k = 2; k < lits.size(); ++k) {
        if (k - 2 < near_count) h.near[k - 2] = lits[k];
        else rest_.push_back(lits[k]);
    }
    heads_.push_back(h);
    watch_xor_.push_back(lits[0] ^ lits[1]);
    watches_[lits[0]].push_back(static_cast<std::uint32_t>(c));
    watches_[lits[1]].push_back(static_cast<std::uint32_t>(c));
}

bool Solver::load(const std::vector<std::vector<std::int32_t>>& clauses) {
    std::vector<std::uint32_t> codes, kept;
    for (const auto& clause : clauses) {
        // A literal 0 or one naming no variable discards the whole clause;
        // -2^31 has no 32-bit magnitude and is out of range whatever n_vars is.
        codes.clear();
        bool in_range = true;
        for (const std::int32_t lit : clause) {
            const std::int64_t mag = lit < 0 ? -std::int64_t{lit} : std::int64_t{lit};
            if (lit == 0 || mag > n_ || mag > std::numeric_limits<std::int32_t>::max()) {
                in_range = false;
                break;
            }
            codes.push_back(2 * static_cast<std::uint32_t>(mag - 1) + (lit < 0 ? 1u : 0u));
        }
        if (!in_range) continue;

        std::sort(codes.begin(), codes.end());
        codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
        // After sorting, x and not-x are neighbours.
        const bool tautology = std::adjacent_find(codes.begin(), codes.end(), [](std::uint32_t a, std::uint32_t b) {
                                   return (a ^ b) == 1;
                               }) != codes.end();
        if (tautology) continue;
        if (codes.empty()) return false;

        // Simplify against the units seen so far (they are not propagated yet).
        kept.clear();
        bool satisfied = false;
        for (const std::uint32_t c : codes) {
            if (value(c) > 0) satisfied = true;
            if (value(c) == 0) kept.push_back(c);
        }
        if (satisfied) continue;
        if (kept.empty()) return false;
        if (kept.size() == 1) enqueue(kept[0], none);
        else store_clause(kept);
    }
    return true;
}

// Two-watched-literal propagation from the head of the trail.  Returns the
// conflicting clause, or none.  Each watch list is compacted in place: the
// clauses that stay keep their order, and a clause that moves goes to the list
// of a literal that is not false, never to the list being walked.
std::uint32_t Solver::propagate() {
    while (head_ < trail_.size()) {
        const std::uint32_t f = trail_[head_++].lit ^ 1;  // just became false
        std::vector<std::uint32_t>& ws = watches_[f];
        std::uint32_t* w = ws.data();
        const std::size_t end = ws.size();
        std::size_t i = 0, j = 0;
        std::uint32_t conflict = none;
        while (i < end) {
            const std::uint32_t c = w[i++];
            const std::uint32_t other = watch_xor_[c] ^ f;  // literal 0 once f is put in position 1
            if (value(other) > 0) {
                w[j++] = c;
                continue;
            }
            ClauseHead& h = heads_[c];
            // The first literal from position 2 on that is not false replaces f,
            // and f takes its place.
            std::uint32_t* lit = nullptr;
            const std::uint32_t near_end = std::min(h.rest_size, near_count);
            for (std::uint32_t k = 0; k < near_end && !lit; ++k)
                if (value(h.near[k]) >= 0) lit = &h.near[k];
            if (!lit && h.rest_size > near_count) {
                std::uint32_t* far = rest_.data() + h.far_begin;
                std::uint32_t* const far_end = far + (h.rest_size - near_count);
                while (far != far_end && value(*far) < 0) ++far;
                if (far != far_end) lit = far;
            }
            if (lit) {
                const std::uint32_t replacement = *lit;
                *lit = f;
                h.watch[h.watch[0] == f ? 0 : 1] = replacement;
                watch_xor_[c] = other ^ replacement;
                watches_[replacement].push_back(c);
                continue;
            }
            w[j++] = c;
            if (value(other) < 0) {
                conflict = c;
                conflict_false_ = f;
                while (i < end) w[j++] = w[i++];
                break;
            }
            assign(other, c);
        }
        ws.resize(j);
        if (conflict != none) return conflict;
    }
    return none;
}

std::uint32_t Solver::scan_branch_variable() const {
    double best = -1.0;
    std::uint32_t pick = none;
    for (std::uint32_t v = 0; v < n_; ++v)
        if (value_[2 * std::size_t{v}] == 0 && activity_[v] > best) {
            best = activity_[v];
            pick = v;
        }
    return pick;
}

std::uint32_t Solver::pick_branch_variable() {
    if (rule_ == DecisionRule::Scan) return scan_branch_variable();
    // Assigned variables leave the heap lazily, here; unassigned ones are
    // always in it (backjumps put them back).
    while (!heap_.empty() && value_[2 * std::size_t{heap_.top()}] != 0) heap_.pop();
    const std::uint32_t pick = heap_.empty() ? none : heap_.top();
    if (rule_ == DecisionRule::HeapChecked)
        check(pick == scan_branch_variable(), "cdcl: heap decision differs from the linear scan");
    return pick;
}

void Solver::bump(std::uint32_t v) {
    activity_[v] += inc_;
    if (activity_[v] > rescale_above) {
        for (double& a : activity_) a *= rescale_factor;
        inc_ *= rescale_factor;
        heap_.rebuild();
    } else {
        heap_.increased(v);
    }
}

void Solver::add_seen_literal(std::uint32_t lit, std::uint32_t current, std::uint32_t& pending) {
    const std::uint32_t v = lit >> 1;
    if (seen_[v]) return;
    bump(v);
    seen_[v] = 1;
    marked_.push_back(v);
    if (level_[v] == current) ++pending;
    else if (level_[v] > 0) learnt_.push_back(lit);
}

// First unique implication point.  Leaves the learnt clause in learnt_, with
// the negated UIP as literal 0 and the other literals false at lower levels
// in the order they were met.  Clauses are read in their stored order: the
// conflict clause as (other watch, the walked watch, rest), a reason clause
// without its implied literal as (other watch, rest).
void Solver::analyze(std::uint32_t conflict) {
    const std::uint32_t current = decision_level();
    learnt_.assign(1, 0);  // slot for the UIP
    marked_.clear();
    std::uint32_t pending = 0;
    std::size_t cursor = trail_.size();
    std::uint32_t c = conflict;
    std::uint32_t first = other_watch(conflict, conflict_false_);
    add_seen_literal(first, current, pending);
    first = conflict_false_;
    for (;;) {
        add_seen_literal(first, current, pending);
        for (std::uint32_t k = 0; k < head(c).rest_size; ++k)
            add_seen_literal(rest_literal(head(c), k), current, pending);
        do --cursor;
        while (!(seen_[trail_[cursor].lit >> 1] && trail_[cursor].level == current));
        const TrailEntry& p = trail_[cursor];
        seen_[p.lit >> 1] = 0;
        if (--pending == 0) {
            learnt_[0] = p.lit ^ 1;
            break;
        }
        c = p.reason;
        check(c != none && (head(c).watch[0] == p.lit || head(c).watch[1] == p.lit),
              "cdcl: implied literal is not watched by its reason");
        first = other_watch(c, p.lit);
    }
    for (const std::uint32_t v : marked_) seen_[v] = 0;
}

// The highest level among literals 1.., moved to position 1 (first of the
// highest wins); 0 for a unit.
std::uint32_t Solver::backjump_level() {
    if (learnt_.size() == 1) return 0;
    std::size_t best = 1;
    for (std::size_t k = 2; k < learnt_.size(); ++k)
        if (level_[learnt_[k] >> 1] > level_[learnt_[best] >> 1]) best = k;
    std::swap(learnt_[1], learnt_[best]);
    return level_[learnt_[1] >> 1];
}

void Solver::backjump(std::uint32_t level) {
    if (level >= decision_level()) return;
    const std::size_t keep = trail_lim_[level];
    for (std::size_t k = trail_.size(); k-- > keep;) {
        const std::uint32_t lit = trail_[k].lit;
        value_[lit] = 0;
        value_[lit ^ 1] = 0;
        if (rule_ != DecisionRule::Scan) heap_.insert(lit >> 1);
    }
    trail_.resize(keep);
    trail_lim_.resize(level);
}

void Solver::learn() {
    if (learnt_.size() == 1) {
        enqueue(learnt_[0], none);
        return;
    }
    store_clause(learnt_);
    ++learnt_kept_;
    enqueue(learnt_[0], static_cast<std::uint32_t>(heads_.size() - 1));
}

void Solver::restart() {
    backjump(0);
    ++restarts_;
    ++luby_index_;
    restart_limit_ = saturating_add(conflicts_, saturating_mul(luby(luby_index_), luby_base_));
    head_ = 0;  // the level-0 trail is propagated again
}

CdclStatus Solver::search() {
    for (;;) {
        const std::uint32_t conflict = propagate();
        if (conflict == none) {
            const std::uint32_t v = pick_branch_variable();
            if (v == none) return CdclStatus::Sat;
            trail_lim_.push_back(static_cast<std::uint32_t>(trail_.size()));
            ++decisions_;
            enqueue(2 * v + 1, none);  // the negative phase
            continue;
        }
        ++conflicts_;
        if (decision_level() == 0) return CdclStatus::Unsat;
        analyze(conflict);
        backjump(backjump_level());
        head_ = trail_.size();
        learn();
        inc_ /= decay_;
        if (conflicts_ >= restart_limit_) restart();
        if (max_conflicts_ && conflicts_ >= *max_conflicts_) return CdclStatus::Unknown;
    }
}

}  // namespace

std::expected<CdclResult, std::string> solve_cdcl(std::uint32_t n_vars,
                                                  const std::vector<std::vector<std::int32_t>>& clauses,
                                                  const CdclOptions& options, DecisionRule rule,
                                                  CdclStats* stats) {
    if (!(options.var_decay > 0.0 && std::isfinite(options.var_decay)))
        return std::unexpected(std::string("var_decay must be a positive finite number"));
    Solver solver(n_vars, options, rule);
    const CdclStatus status = solver.load(clauses) ? solver.search() : CdclStatus::Unsat;
    if (stats) stats->assignments = solver.assignments();
    return solver.result(status);
}

}  // namespace cdcl_detail

std::expected<CdclResult, std::string> solve_cdcl(std::uint32_t n_vars,
                                                  const std::vector<std::vector<std::int32_t>>& clauses,
                                                  const CdclOptions& options) {
    return cdcl_detail::solve_cdcl(n_vars, clauses, options, cdcl_detail::DecisionRule::Heap);
}

}  // namespace vn
