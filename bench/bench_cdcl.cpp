// Throughput of the CDCL solver: random 3-SAT at clause/variable ratio 4.26
// (the hard region) for growing n, pigeonhole and graph-colouring families,
// and the cost of one decision against the number of variables.
#include <cstdint>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

#include "cdcl.hpp"
#include "rng.hpp"

namespace {

using Clauses = std::vector<std::vector<std::int32_t>>;
using vn::cdcl_detail::DecisionRule;

// Each clause draws variables uniformly from 1..n until it holds three distinct ones, each negated
// with probability one half; a repeated variable is redrawn without using a sign bit, so n must be
// at least 3 or the loop never ends. The same clause may appear more than once in the list.
Clauses random_3sat(std::uint32_t n, std::size_t m, std::uint64_t seed) {
    vn::Pcg64Fast g(seed);
    Clauses cs(m);
    for (auto& c : cs) {
        while (c.size() < 3) {
            const auto v = static_cast<std::int32_t>(g.index(n) + 1);
            if (c.empty() || (std::abs(c[0]) != v && (c.size() < 2 || std::abs(c[1]) != v)))
                c.push_back(g.bit() ? v : -v);
        }
    }
    return cs;
}

// Variable i*h+j+1 means pigeon i sits in hole j. Each pigeon gets one clause saying it sits in
// some hole, and each hole gets one binary clause per pair of pigeons forbidding both. With p = 7
// and h = 6 that is 42 variables, 7 clauses of length 6 and 6 * 21 = 126 binary clauses.
Clauses pigeonhole(std::int32_t p, std::int32_t h) {
    auto var = [h](std::int32_t i, std::int32_t j) { return i * h + j + 1; };
    Clauses cs;
    for (std::int32_t i = 0; i < p; ++i) {
        cs.emplace_back();
        for (std::int32_t j = 0; j < h; ++j) cs.back().push_back(var(i, j));
    }
    for (std::int32_t j = 0; j < h; ++j)
        for (std::int32_t a = 0; a < p; ++a)
            for (std::int32_t b = a + 1; b < p; ++b) cs.push_back({-var(a, j), -var(b, j)});
    return cs;
}

// k-colouring of a random graph with `edges` edges on `nodes` nodes.
Clauses colouring(std::int32_t nodes, std::size_t edges, std::int32_t k, std::uint64_t seed) {
    vn::Pcg64Fast g(seed);
    auto var = [k](std::int32_t v, std::int32_t c) { return v * k + c + 1; };
    Clauses cs;
    for (std::int32_t v = 0; v < nodes; ++v) {
        cs.emplace_back();
        for (std::int32_t c = 0; c < k; ++c) cs.back().push_back(var(v, c));
    }
    // Each node needs at least one of k colours, and each drawn edge forbids equal colours at its
    // two ends. A draw with a == b is dropped and repeated edges are kept, so the graph can have
    // fewer distinct edges than `edges`.
    for (std::size_t e = 0; e < edges; ++e) {
        const auto a = static_cast<std::int32_t>(g.index(nodes));
        const auto b = static_cast<std::int32_t>(g.index(nodes));
        if (a == b) continue;
        for (std::int32_t c = 0; c < k; ++c) cs.push_back({-var(a, c), -var(b, c)});
    }
    return cs;
}

// CPU time of this thread: the solver is single-threaded, and on a shared
// machine wall time mostly measures the neighbours.
double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Sums CPU time, conflicts, decisions and assignments over every run call, and counts the outcomes
// by status.
struct Tally {
    double seconds = 0;
    std::uint64_t conflicts = 0, assignments = 0, decisions = 0;
    int sat = 0, unsat = 0, unknown = 0;

    void run(std::uint32_t n, const Clauses& cs, const vn::CdclOptions& o, DecisionRule rule = DecisionRule::Heap) {
        vn::cdcl_detail::CdclStats stats;
        const double t0 = cpu_seconds();
        // Only the solve is timed, because main builds each instance as an argument before run
        // starts.
        const auto r = vn::cdcl_detail::solve_cdcl(n, cs, o, rule, &stats);
        seconds += cpu_seconds() - t0;
        conflicts += r->conflicts;
        decisions += r->decisions;
        assignments += stats.assignments;
        (r->status == vn::CdclStatus::Sat ? sat : r->status == vn::CdclStatus::Unsat ? unsat : unknown)++;
    }

    void print(const std::string& name) const {
        std::printf("%-28s sat %2d unsat %2d unknown %d  %8.3f s cpu  conflicts %9llu  %8.3g conflicts/s  %8.3g assignments/s\n",
                    name.c_str(), sat, unsat, unknown, seconds, static_cast<unsigned long long>(conflicts),
                    conflicts / seconds, assignments / seconds);
    }
};

// The bump increment is divided by 0.95 after each conflict, and restart intervals are Luby values
// times 100. Every other field keeps its default.
vn::CdclOptions default_options() {
    vn::CdclOptions o;
    o.seed = 0;
    o.var_decay = 0.95;
    o.luby_base = 100;
    return o;
}

}  // namespace

int main() {
    // Line buffering prints each result as soon as its line ends, even when stdout is a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const vn::CdclOptions o = default_options();
    std::printf("random 3-SAT, m = 4.26 n, 10 instances per n (fixed seeds)\n");
    for (const std::uint32_t n : {100u, 150u, 200u, 250u}) {
        Tally t;
        for (std::uint64_t seed = 1; seed <= 10; ++seed)
            t.run(n, random_3sat(n, static_cast<std::size_t>(4.26 * n + 0.5), 1000 * n + seed), o);
        t.print("n = " + std::to_string(n));
    }

    std::printf("structured families\n");
    for (const std::int32_t h : {6, 7, 8}) {
        Tally t;
        // (h+1)*h variables cover the pigeonhole numbering: h = 8 gives 72.
        t.run(static_cast<std::uint32_t>((h + 1) * h), pigeonhole(h + 1, h), o);
        t.print("pigeonhole " + std::to_string(h + 1) + " into " + std::to_string(h));
    }
    for (const std::int32_t nodes : {100, 150, 200}) {
        Tally t;
        for (std::uint64_t seed = 1; seed <= 5; ++seed)
            t.run(static_cast<std::uint32_t>(3 * nodes), colouring(nodes, static_cast<std::size_t>(2.3 * nodes), 3, seed), o);
        t.print("3-colouring, " + std::to_string(nodes) + " nodes");
    }

    // Without clauses every step is one decision and one trivial propagation,
    // so the time per step is the decision cost itself.
    std::printf("decision cost (no clauses: n decisions)\n");
    for (const std::uint32_t n : {1000u, 10000u, 100000u, 1000000u}) {
        for (const DecisionRule rule : {DecisionRule::Heap, DecisionRule::Scan}) {
            if (rule == DecisionRule::Scan && n > 10000) continue;  // quadratic
            Tally t;
            // With no clauses every decision assigns exactly one variable, so t.decisions comes
            // out as n.
            t.run(n, {}, o, rule);
            std::printf("  n = %7u %-5s %8.1f ns/decision\n", n, rule == DecisionRule::Heap ? "heap" : "scan",
                        1e9 * t.seconds / static_cast<double>(t.decisions));
        }
    }
    return 0;
}
