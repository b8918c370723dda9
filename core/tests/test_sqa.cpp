/*
 * Tests the simulated quantum annealer, from the Ising conversion up to the JSON documents. Random
 * QUBOs with diagonal terms, pairs in both orientations and a repeated pair check IsingProblem
 * against qubo_energy. The gamma schedule, the slice coupling jperp and replica-exchange
 * acceptance are then tested one by one. solve_sqa is held to identical output for any worker
 * count, to brute-forced optima, to exact counter and diagnostic lengths, to edge cases and to
 * refused options. options() supplies a small shared configuration that each test adjusts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tbb/global_control.h>

#include "fault.hpp"
#include "records/qubo_records.hpp"
#include "records/sqa_records.hpp"
#include "rng.hpp"
#include "sqa.hpp"

namespace {

using vn::Qubo;
using vn::SqaOptions;

// A random QUBO with diagonal terms, pairs in both orientations and a repeated pair.
Qubo random_qubo(std::size_t n, std::uint64_t seed, double density = 0.5) {
    vn::Pcg64Fast g(seed);
    // The offset is random too, so the constant term is tested as well.
    Qubo q{n, {}, g.unit() - 0.5};
    for (std::size_t i = 0; i < n; ++i) {
        q.terms.push_back({i, i, 4.0 * g.unit() - 2.0});
        for (std::size_t j = 0; j < n; ++j)
            if (i != j && g.unit() < density / 2) q.terms.push_back({i, j, 4.0 * g.unit() - 2.0});
    }
    // A second (0,1) term makes duplicates part of every problem.
    if (n >= 2) q.terms.push_back({0, 1, 0.75});
    return q;
}

double brute_force_minimum(const Qubo& q) {
    double best = std::numeric_limits<double>::infinity();
    vn::Bits x(q.n);
    // Bit k of m is x_k, so all 2ⁿ assignments are tried; this only suits small n, such as the 8
    // used below.
    for (std::uint64_t m = 0; m < (1ull << q.n); ++m) {
        for (std::size_t k = 0; k < q.n; ++k) x[k] = (m >> k) & 1;
        best = std::min(best, vn::qubo_energy(q, x));
    }
    return best;
}

SqaOptions options() {
    SqaOptions o;
    o.n_trotter = 8;
    o.beta = 4.0;
    o.gamma_start = 3.0;
    o.gamma_end = 0.01;
    // 40 steps of 2 sweeps each, across 3 restarts; parallel tempering is off and diagnostics are
    // on unless a test changes them.
    o.n_anneal_steps = 40;
    o.n_sweeps_per_step = 2;
    o.seed = 12345;
    o.n_pt_replicas = 3;
    o.use_parallel_tempering = false;
    o.collect_diagnostics = true;
    o.n_restarts = 3;
    return o;
}

TEST(IsingProblem, EnergyEqualsQuboEnergyEverywhere) {
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        const Qubo q = random_qubo(6, seed);
        const auto p = vn::IsingProblem::from_adj(vn::SparseAdj::from_qubo(q));
        vn::Bits x(q.n);
        std::vector<vn::Spin> s(q.n);
        // s = 2x − 1 maps each of the 64 assignments to spins, and the Ising energy must match the
        // QUBO energy to 1e-12.
        for (std::uint64_t m = 0; m < (1ull << q.n); ++m) {
            for (std::size_t k = 0; k < q.n; ++k) {
                x[k] = (m >> k) & 1;
                s[k] = x[k] ? 1 : -1;
            }
            EXPECT_NEAR(p.energy(s), vn::qubo_energy(q, x), 1e-12);
        }
    }
}

TEST(IsingProblem, CouplingListsHoldEachPairAtBothEnds) {
    // Each pair gets J = −Q/4 and is stored at both ends without merging. (0,1,2.0) gives −0.5 at
    // nodes 0 and 1, and (1,0,1.0) stays separate with −0.25. off shows 2, 3 and 1 entries for
    // nodes 0 to 2. For h, node 1 gets −(2 + 1 + 4)/4 = −1.75.
    const Qubo q{3, {{0, 1, 2.0}, {1, 0, 1.0}, {2, 2, -1.0}, {2, 1, 4.0}}, 0.0};
    const auto p = vn::IsingProblem::from_adj(vn::SparseAdj::from_qubo(q));
    ASSERT_EQ(p.off, (std::vector<std::size_t>{0, 2, 5, 6}));
    EXPECT_EQ(p.nbr, (std::vector<std::uint32_t>{1, 1, 0, 0, 2, 1}));
    EXPECT_EQ(p.J, (std::vector<double>{-0.5, -0.25, -0.5, -0.25, -1.0, -1.0}));
    EXPECT_EQ(p.h, (std::vector<double>{-0.75, -1.75, -0.5}));
    EXPECT_EQ(p.c, 1.25);  // -0.5 from the diagonal, 0.5 + 0.25 + 1.0 from the pairs
}

TEST(GammaSchedule, EndpointsAndLengths) {
    SqaOptions o = options();
    o.gamma_start = 2.0;
    o.gamma_end = 0.0;  // raised to 1e-8
    o.n_anneal_steps = 5;
    // Five strictly falling values from gamma_start to gamma_end.
    auto g = vn::gamma_schedule(o);
    ASSERT_EQ(g.size(), 5u);
    EXPECT_EQ(g[0], 2.0);
    EXPECT_NEAR(g[4], 1e-8, 1e-20);
    for (std::size_t k = 1; k < g.size(); ++k) EXPECT_LT(g[k], g[k - 1]);

    o.reverse_anneal_from = vn::Bits{1, 0};
    g = vn::gamma_schedule(o);  // 2 rising values, then 3 falling
    ASSERT_EQ(g.size(), 5u);
    EXPECT_GT(g[0], 1e-8);
    EXPECT_NEAR(g[1], 2.0, 1e-12);
    EXPECT_LT(g[2], g[1]);
    EXPECT_NEAR(g[4], 1e-8, 1e-20);

    // With reverse annealing, a single step is the end value; without it, the single value is
    // gamma_start, and zero steps give an empty schedule.
    o.n_anneal_steps = 1;
    EXPECT_NEAR(vn::gamma_schedule(o).at(0), 1e-8, 1e-20);
    o.reverse_anneal_from.reset();
    EXPECT_EQ(vn::gamma_schedule(o), std::vector<double>{2.0});
    o.n_anneal_steps = 0;
    EXPECT_TRUE(vn::gamma_schedule(o).empty());
}

TEST(Jperp, FormulaAndFrozenLimit) {
    // The expected value for these arguments is −½·ln(tanh 0.5)/2. A zero first argument returns
    // the cap 1e9 instead of an infinite coupling.
    EXPECT_DOUBLE_EQ(vn::jperp(1.0, 1.0, 2.0, 4), -0.5 * std::log(std::tanh(0.5)) / 2.0);
    EXPECT_EQ(vn::jperp(0.0, 1.0, 2.0, 4), 1e9);
    EXPECT_GT(vn::jperp(1.0, 1.5, 2.0, 4), 0.0);
    EXPECT_LT(vn::jperp(1.0, 1.5, 2.0, 4), vn::jperp(1.0, 1.0, 2.0, 4));  // stronger field, looser slices
}

TEST(ExchangeAcceptance, FreeWhenFavourableElseMetropolis) {
    vn::Pcg64 rng(7);
    // A copy of the generator shows that favourable or zero moves consume no random draw. Hugely
    // unfavourable moves and NaN are refused.
    const vn::Pcg64 before = rng;
    EXPECT_TRUE(vn::accept_exchange(0.0, 1.0, rng));
    EXPECT_TRUE(vn::accept_exchange(3.0, 1.0, rng));
    EXPECT_EQ(rng.state, before.state);  // no draw
    EXPECT_FALSE(vn::accept_exchange(-1e6, 1.0, rng));
    EXPECT_FALSE(vn::accept_exchange(std::nan(""), 1.0, rng));
    int taken = 0;
    const int trials = 20000;
    // Acceptance probability exp(−0.5·2) = e⁻¹. Over 20000 trials the standard error is about
    // 0.0034, so 0.015 leaves over four sigma.
    for (int t = 0; t < trials; ++t) taken += vn::accept_exchange(-0.5, 2.0, rng);
    EXPECT_NEAR(taken / double(trials), std::exp(-1.0), 0.015);
}

std::string run_json(const Qubo& q, const SqaOptions& o, bool parallel) {
    // Serialising makes the comparisons below byte for byte.
    return vn::doc::to_json(vn::solve_sqa(q, o, parallel));
}

TEST(SolveSqa, SameBytesWhateverTheWorkers) {
    const Qubo q = random_qubo(10, 11);
    for (bool exchange : {false, true}) {
        SqaOptions o = options();
        o.use_parallel_tempering = exchange;
        o.n_restarts = 5;
        const std::string serial = run_json(q, o, false);
        EXPECT_EQ(run_json(q, o, true), serial);
        for (int workers : {1, 2, 3}) {
            // The limit lasts for one loop pass; the output with 1, 2 or 3 workers must equal the
            // serial output.
            tbb::global_control limit(tbb::global_control::max_allowed_parallelism, workers);
            EXPECT_EQ(run_json(q, o, true), serial);
        }
    }
}

TEST(SolveSqa, FindsTheExactOptimumOfSmallProblems) {
    for (std::uint64_t seed = 20; seed < 26; ++seed) {
        const Qubo q = random_qubo(8, seed);
        SqaOptions o = options();
        o.seed = seed;
        // Exchange is switched on for even seeds, so both paths must reach the brute-force
        // minimum.
        o.use_parallel_tempering = seed % 2 == 0;
        const auto r = vn::solve_sqa(q, o);
        EXPECT_NEAR(r.best_energy, brute_force_minimum(q), 1e-9) << "seed " << seed;
        EXPECT_NEAR(vn::qubo_energy(q, r.best_bits), r.best_energy, 1e-9);
    }
}

TEST(SolveSqa, CountsAndDiagnosticLengths) {
    struct Case {
        std::size_t M, T, sweeps, replicas, restarts;
        bool exchange;
    };
    const Qubo q = random_qubo(5, 3);
    const auto p = vn::IsingProblem::from_adj(vn::SparseAdj::from_qubo(q));
    for (Case c : {Case{4, 7, 3, 3, 2, true}, Case{5, 6, 0, 4, 3, true}, Case{1, 3, 2, 1, 1, true},
                   Case{3, 4, 2, 5, 2, false}, Case{2, 0, 4, 2, 2, true}}) {
        SqaOptions o = options();
        o.n_trotter = c.M;
        o.n_anneal_steps = c.T;
        o.n_sweeps_per_step = c.sweeps;
        o.n_pt_replicas = c.replicas;
        o.use_parallel_tempering = c.exchange;
        o.n_restarts = c.restarts;
        const auto r = vn::solve_sqa(q, o);
        const std::size_t R = c.exchange && c.replicas > 1 ? c.replicas : 1;
        // For example, case one gives 2·7·3·3 = 126 sweeps.
        EXPECT_EQ(r.total_sweeps, c.restarts * c.T * c.sweeps * R);
        ASSERT_TRUE(r.diagnostics);
        const auto& d = *r.diagnostics;
        for (const auto* v : {&d.gamma_schedule, &d.jperp_schedule, &d.mean_energy, &d.var_energy,
                              &d.mean_magnetisation, &d.acceptance_rate, &d.mean_kinks_per_spin})
            EXPECT_EQ(v->size(), c.T);
        EXPECT_EQ(d.pt_swap_rate.size(), R - 1);
        // One entry per lag up to M/2 (M = 5 gives 3), and lag 0 is exactly 1.
        EXPECT_EQ(d.final_imaginary_time_correlation.size(), c.M / 2 + 1);
        EXPECT_DOUBLE_EQ(d.final_imaginary_time_correlation[0], 1.0);
        ASSERT_EQ(r.final_trotter_states.size(), c.M);
        if (c.T * c.sweeps == 0) {
            // Without any sweep, no best energy is recorded.
            EXPECT_TRUE(std::isinf(r.best_energy));
        } else {
            // The slice energies kept during the sweeps are the fresh ones, bit for bit.
            std::vector<vn::Spin> s(q.n);
            for (std::size_t i = 0; i < q.n; ++i) s[i] = r.best_bits[i] ? 1 : -1;
            EXPECT_EQ(p.energy(s), r.best_energy);
            EXPECT_NEAR(vn::qubo_energy(q, r.best_bits), r.best_energy, 1e-12);
        }
    }
}

TEST(SolveSqa, NoSweepLeavesTheFirstSliceOfRestartZero) {
    const Qubo q = random_qubo(6, 5);
    SqaOptions o = options();
    o.n_anneal_steps = 0;
    const auto r = vn::solve_sqa(q, o);
    // Replica 0 of restart 0 draws its spins first, slice 0 leading.
    vn::Pcg64 g(o.seed);
    vn::Bits first(q.n);
    for (auto& b : first) b = g.low_bit() ? 1 : 0;
    EXPECT_EQ(r.best_bits, first);
    EXPECT_EQ(r.final_trotter_states.at(0), first);
    EXPECT_EQ(r.total_sweeps, 0u);
}

TEST(SolveSqa, ReverseAnnealStartsEverySliceAtTheGivenState) {
    const Qubo q = random_qubo(5, 9);
    SqaOptions o = options();
    o.reverse_anneal_from = vn::Bits{1, 0, 2, 1, 1};  // 2 reads as spin down
    // With no sweeps, every slice keeps the starting state, with 2 read as 0.
    o.n_sweeps_per_step = 0;
    const auto r = vn::solve_sqa(q, o);
    for (const auto& slice : r.final_trotter_states) EXPECT_EQ(slice, (vn::Bits{1, 0, 0, 1, 1}));
}

// One slice has no imaginary-time neighbour: with no classical field every
// flip costs nothing and is taken, however weak the transverse field.
TEST(SolveSqa, SingleSliceIsNotFrozenByTheSliceCoupling) {
    const Qubo q{4, {}, 0.0};
    SqaOptions o = options();
    o.n_trotter = 1;
    o.gamma_end = 1e-6;
    const auto r = vn::solve_sqa(q, o);
    // Every flip is accepted, and the single slice can hold no kinks.
    for (double a : r.diagnostics->acceptance_rate) EXPECT_EQ(a, 1.0);
    for (double k : r.diagnostics->mean_kinks_per_spin) EXPECT_EQ(k, 0.0);
}

TEST(SolveSqa, EmptyProblem) {
    SqaOptions o = options();
    o.n_trotter = 2;
    auto r = vn::solve_sqa(Qubo{0, {}, 1.5}, o);
    EXPECT_TRUE(r.best_bits.empty());
    // With no spins, the energy is just the offset 1.5, while magnetisation and correlation
    // average over nothing and give NaN.
    EXPECT_EQ(r.best_energy, 1.5);
    EXPECT_EQ(r.diagnostics->mean_energy.at(0), 1.5);
    EXPECT_TRUE(std::isnan(r.diagnostics->mean_magnetisation.at(0)));
    EXPECT_TRUE(std::isnan(r.diagnostics->final_imaginary_time_correlation.at(0)));
    o.n_trotter = 0;  // no spins to slice: allowed
    r = vn::solve_sqa(Qubo{0, {}, 1.5}, o);
    EXPECT_TRUE(r.final_trotter_states.empty());
    EXPECT_TRUE(std::isinf(r.best_energy));
}

TEST(SolveSqa, RefusedOptionsAreFaults) {
    const Qubo q = random_qubo(3, 1);
    SqaOptions o = options();
    o.n_restarts = 0;
    // Zero restarts, zero slices with spins present, and a term index (2) out of range for n = 2
    // are each faults.
    EXPECT_THROW(vn::solve_sqa(q, o), vn::InternalFault);
    o = options();
    o.n_trotter = 0;
    EXPECT_THROW(vn::solve_sqa(q, o), vn::InternalFault);
    EXPECT_THROW(vn::solve_sqa(Qubo{2, {{0, 2, 1.0}}, 0.0}, options()), vn::InternalFault);
    o = options();
    o.n_trotter = std::numeric_limits<std::size_t>::max() / 2 + 1;  // M·n spins cannot be held
    EXPECT_THROW(vn::solve_sqa(Qubo{2, {}, 0.0}, o), std::bad_alloc);
}

TEST(SqaDocuments, OptionsReadInTableOrder) {
    // A positional array follows field order: null for reverse_anneal_from first, then n_trotter =
    // 4, with seed 99 eighth.
    auto o = vn::doc::parse<SqaOptions>(
        R"([null, 4, 2.0, 3.0, 0.1, 10, 1, 99, 2, true, false, 1])");
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ(o->n_trotter, 4u);
    EXPECT_EQ(o->seed, 99u);
    EXPECT_FALSE(o->reverse_anneal_from);
    auto missing = vn::doc::parse<SqaOptions>(R"({"reverse_anneal_from": [1, 0]})");
    ASSERT_FALSE(missing);
    // An object lacking fields must name n_trotter first in its error.
    EXPECT_EQ(missing.error().rfind("missing field `n_trotter`", 0), 0u) << missing.error();
}

TEST(SqaDocuments, ResultKeysInOrderWithNullDiagnostics) {
    SqaOptions o = options();
    o.collect_diagnostics = false;
    o.n_trotter = 1;
    o.n_anneal_steps = 0;
    o.reverse_anneal_from = vn::Bits{0};
    const std::string out = run_json(Qubo{1, {}, 0.0}, o, true);
    // With zero steps, best_energy stays infinite and is written as null; diagnostics is null
    // because collection is off.
    EXPECT_EQ(out.substr(out.find("\"best_energy\"")),
              R"("best_energy":null,"final_trotter_states":[[0]],"total_sweeps":0,"diagnostics":null,"seed_used":12345})")
        << out;
}

}  // namespace
