/*
 * Tests vn::solve_pt, parallel tempering over a QUBO, mainly by requiring byte-identical JSON
 * against naive_pt, a plain re-implementation on the naive walker. naive_pt performs num_runs
 * independent runs. Each run gives K replicas their own generators on a geometric ladder and
 * sweeps them in blocks of swap_interval. After each block it tries exchanges between neighbours,
 * even pairs first and then odd, and swaps state and generator together. The run with the strictly
 * lowest best energy is kept, the earliest on ties; other tests cover the ladder helpers, single
 * replicas, block counts, equal temperatures, the empty problem, thread independence and bad
 * ladders.
 */
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>

#include "ladder.hpp"
#include "pt.hpp"
#include "records/qubo_records.hpp"
#include "records/sampler_records.hpp"
#include "sampler_testing.hpp"

namespace {

using vn::testing::random_qubo;

vn::PtOptions options(std::size_t K, std::size_t sweeps, std::size_t interval, double b0, double b1,
                      std::size_t runs, std::uint64_t seed) {
    return {K, sweeps, interval, b0, b1, runs, seed, true};
}

vn::PtResult solve(const vn::Qubo& q, const vn::PtOptions& o) {
    auto r = vn::solve_pt(q, o);
    EXPECT_TRUE(r.has_value());
    return *r;
}

// Tempering written plainly from its definition over the naive walker.
vn::PtResult naive_pt(const vn::Qubo& q, const vn::PtOptions& o) {
    using vn::testing::NaiveChain;
    // All four counts run as at least one, so swap_interval 0 and num_runs 0 behave as 1.
    const std::size_t K = std::max<std::size_t>(o.num_replicas, 1), S = std::max<std::size_t>(o.sweeps, 1),
                      I = std::max<std::size_t>(o.swap_interval, 1), runs = std::max<std::size_t>(o.num_runs, 1);
    const auto beta = vn::geometric_ladder(o.beta_min, o.beta_max, K);
    vn::PtResult kept;
    for (std::size_t e = 0; e < runs; ++e) {
        // The per-run base depends on the seed and the run index; the unsigned arithmetic wraps
        // modulo 2^64.
        const std::uint64_t base = o.seed * 0x9E3779B97F4A7C15ull + e;
        std::vector<NaiveChain> rep;
        std::vector<vn::Pcg64Fast> gen;
        for (std::size_t j = 0; j < K; ++j) {
            gen.emplace_back(base * 1000003ull + j);
            rep.push_back(vn::testing::naive_start(q, gen.back()));
        }
        // best starts at infinite energy, so the first replica of the first block always replaces
        // it.
        vn::PtSample best{vn::Bits(q.n, 0), std::numeric_limits<double>::infinity(), beta.back()};
        std::vector<double> att(K - 1, 0), acc(K - 1, 0);
        // F advances by the block just run: with 5 sweeps and an interval of 2, the blocks are 2,
        // 2 and 1 long.
        for (std::size_t F = 0; F < S; F += std::min(S - F, I)) {
            for (std::size_t j = 0; j < K; ++j) {
                NaiveChain bb = rep[j];
                for (std::size_t s = 0; s < std::min(S - F, I); ++s)
                    vn::testing::naive_sweep(q, rep[j], gen[j], beta[j], &bb);
                // Only a strictly lower energy replaces best, so among equal energies the earliest
                // block and the lowest replica index win.
                if (bb.energy < best.energy) best = {bb.x, bb.energy, beta[j]};
            }
            // A single replica has no neighbour, so no exchange generator is made.
            if (K == 1) continue;
            // Each block gets a fresh exchange generator, seeded from the base and the block's
            // start.
            vn::Pcg64Fast x(base * 0x9E3779B1ull + F);
            auto pair = [&](std::size_t j) {
                att[j] += 1;
                // d = Δβ·ΔE. A d of 0 or more is accepted without a draw; otherwise the swap is
                // accepted with probability exp(d). With β = {1, 2} and energies {5, 3}, d = 1·(3
                // − 5) = −2, so the swap happens with probability e⁻² ≈ 0.135.
                const double d = (beta[j + 1] - beta[j]) * (rep[j + 1].energy - rep[j].energy);
                if (d >= 0 || x.unit() < std::exp(d)) {
                    acc[j] += 1;
                    std::swap(rep[j], rep[j + 1]);
                    // The generator moves with the state, so each chain keeps its own stream
                    // wherever it sits on the ladder.
                    std::swap(gen[j], gen[j + 1]);
                }
            };
            for (std::size_t j = 0; j + 1 < K; j += 2) pair(j);
            for (std::size_t j = 1; j + 1 < K; j += 2) pair(j);
        }
        vn::PtResult r;
        // Samples are listed by ladder position, so sample j is whichever state ends at beta[j].
        for (std::size_t j = 0; j < K; ++j) r.samples.push_back({rep[j].x, rep[j].energy, beta[j]});
        r.best = best;
        // Acceptance per neighbour pair is accepted over attempted, or 0 where nothing was tried.
        for (std::size_t j = 0; j + 1 < K; ++j) r.swap_acceptance.push_back(att[j] ? acc[j] / att[j] : 0.0);
        if (e == 0 || r.best.energy < kept.best.energy) kept = r;
    }
    return kept;
}

// Cases include one replica, an interval and run count of 0, an interval longer than the sweep
// count, and a decreasing ladder.
TEST(Pt, AgreesWithPlainTempering) {
    struct Case {
        std::size_t n, K, sweeps, interval, runs;
        double b0, b1;
    } cases[] = {{6, 1, 7, 2, 1, 0.3, 2.0}, {8, 2, 5, 2, 2, 0.2, 3.0}, {10, 5, 12, 3, 3, 0.1, 4.0},
                 {12, 4, 9, 0, 0, 0.5, 1.5}, {9, 6, 8, 20, 2, 2.0, 0.5}};
    std::uint32_t seed = 70;
    for (const auto& c : cases) {
        const vn::Qubo q = random_qubo(c.n, 3 * c.n, seed++);
        const vn::PtOptions o = options(c.K, c.sweeps, c.interval, c.b0, c.b1, c.runs, seed);
        EXPECT_EQ(vn::doc::to_json(solve(q, o)), vn::doc::to_json(naive_pt(q, o))) << "n=" << c.n << " K=" << c.K;
    }
}

// pow_by_squaring must reproduce the exact multiplication order. From 0.1 to 10 over 5 values the
// ratio is 100^(1/4) = √10, so l[2] = 0.1·10 = 1.
TEST(Ladder, GeometricByRepeatedSquaring) {
    EXPECT_EQ(vn::pow_by_squaring(1.5, 0), 1.0);
    EXPECT_EQ(vn::pow_by_squaring(1.5, 5), ((1.5 * 1.5) * (1.5 * 1.5)) * 1.5);
    EXPECT_EQ(vn::pow_by_squaring(2.0, 10), 1024.0);
    const auto l = vn::geometric_ladder(0.1, 10.0, 5);
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(l[0], 0.1);
    EXPECT_NEAR(l[2], 1.0, 1e-14);
    EXPECT_NEAR(l[4], 10.0, 1e-13);
    EXPECT_EQ(vn::geometric_ladder(0.0, 3.0, 1), std::vector<double>{3.0});
}

TEST(Pt, SingleReplicaRunsAtBetaMax) {
    for (std::size_t K : {0u, 1u}) {
        const vn::PtResult r = solve(random_qubo(8, 20, 2), options(K, 10, 3, 0.0, 2.5, 1, 4));
        ASSERT_EQ(r.samples.size(), 1u);
        EXPECT_EQ(r.samples[0].beta, 2.5);
        EXPECT_TRUE(r.swap_acceptance.empty());
    }
}

TEST(Pt, InvariantsOfTheChosenRun) {
    struct Case {
        std::size_t n, K, sweeps, interval, runs;
    } cases[] = {{10, 2, 5, 2, 1}, {12, 5, 40, 3, 3}, {20, 8, 30, 1, 2}, {6, 3, 7, 0, 0}};
    std::uint32_t seed = 10;
    for (const auto& c : cases) {
        const vn::Qubo q = random_qubo(c.n, 3 * c.n, seed++);
        const vn::PtResult r = solve(q, options(c.K, c.sweeps, c.interval, 0.2, 3.0, c.runs, seed));
        ASSERT_EQ(r.samples.size(), c.K);
        ASSERT_EQ(r.swap_acceptance.size(), c.K - 1);
        const auto ladder = vn::geometric_ladder(0.2, 3.0, c.K);
        for (std::size_t j = 0; j < c.K; ++j) {
            EXPECT_EQ(r.samples[j].beta, ladder[j]);
            EXPECT_EQ(r.samples[j].energy, vn::qubo_energy(q, r.samples[j].bits));
            EXPECT_LE(r.best.energy, r.samples[j].energy);
        }
        EXPECT_EQ(r.best.energy, vn::qubo_energy(q, r.best.bits));
        for (double a : r.swap_acceptance) EXPECT_TRUE(a >= 0.0 && a <= 1.0);
    }
}

TEST(Pt, TwoReplicasGetOneAttemptPerBlock) {
    // sweeps 5, interval 2: blocks of 2, 2 and 1, an exchange after each.
    const vn::PtResult r = solve(random_qubo(10, 30, 5), options(2, 5, 2, 0.5, 2.0, 1, 8));
    // With one pair trying once per block, acceptance is a count out of 3, so three times its
    // value must be a whole number.
    const double blocks = 3.0;
    EXPECT_EQ(std::round(r.swap_acceptance[0] * blocks), r.swap_acceptance[0] * blocks);
}

TEST(Pt, EqualTemperaturesAlwaysExchange) {
    // All betas equal make d = 0, accepted without a draw.
    const vn::PtResult r = solve(random_qubo(10, 30, 6), options(5, 12, 4, 1.5, 1.5, 1, 3));
    for (double a : r.swap_acceptance) EXPECT_EQ(a, 1.0);
}

TEST(Pt, EmptyProblem) {
    vn::Qubo q;
    q.offset = 3.0;
    const vn::PtResult r = solve(q, options(3, 4, 2, 0.5, 2.0, 2, 1));
    for (const auto& s : r.samples) {
        EXPECT_TRUE(s.bits.empty());
        EXPECT_EQ(s.energy, 3.0);
    }
    EXPECT_EQ(r.best.energy, 3.0);
    // With no variables every energy is the offset 3.0; the first replica, at beta_min = 0.5, sets
    // best, and equal energies never replace it.
    EXPECT_EQ(r.best.beta, 0.5);
}

TEST(Pt, FindsTheMinimum) {
    const vn::Qubo q = random_qubo(14, 50, 31);
    const vn::PtResult r = solve(q, options(6, 200, 5, 0.2, 5.0, 2, 11));
    EXPECT_EQ(r.best.energy, vn::testing::brute_force_minimum(q));
}

TEST(Pt, SameBytesWhateverTheThreads) {
    const vn::Qubo q = random_qubo(50, 150, 9);
    vn::PtOptions o = options(6, 25, 4, 0.1, 4.0, 2, 77);
    const std::string pooled = vn::doc::to_json(solve(q, o));
    o.parallel = false;
    EXPECT_EQ(vn::doc::to_json(solve(q, o)), pooled);
    o.parallel = true;
    // Caps the task scheduler at one thread for the rest of the test; pooled, serial and
    // single-thread runs must give the same text.
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    EXPECT_EQ(vn::doc::to_json(solve(q, o)), pooled);
}

TEST(Pt, RefusesANonFiniteLadderBeforeAnyWork) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double b0, b1;
        const char* message;
    } cases[] = {
        {0.0, 1.0, "beta_min must be positive when the ladder has two or more values"},
        {-1.0, 1.0, "beta_min must be positive when the ladder has two or more values"},
        {inf, 1.0, "beta_min and beta_max must be finite when the ladder has two or more values"},
        {0.1, inf, "beta_min and beta_max must be finite when the ladder has two or more values"},
        {0.1, -1.0,
         "beta_max / beta_min must give a finite ladder (a negative beta_max, or a ratio beyond the range of "
         "doubles, does not)"},
    };
    // A bad term index would be an internal fault: the refusal comes first.
    const vn::Qubo bad{1, {{0, 3, 1.0}}, 0.0};
    for (const auto& c : cases) {
        const auto r = vn::solve_pt(bad, options(3, 1, 1, c.b0, c.b1, 1, 0));
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.message);
    }
    // One replica needs no ladder: beta_min is not used.
    EXPECT_TRUE(vn::solve_pt(random_qubo(3, 3, 1), options(1, 1, 1, 0.0, 1.0, 1, 0)).has_value());
}

}  // namespace
