/*
 * Checks the annealer solve_sa against a naive Metropolis chain that re-evaluates the whole energy
 * on every proposal: read k must reproduce, bit for bit, the chain seeded with chain_seed(seed,
 * k). Further tests pin the seed arithmetic, the zero-read and empty-problem cases, how the best
 * sample is chosen among ties, thread-count independence of the serialized output, and the fault
 * on an out-of-range term index.
 */
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>

#include "anneal.hpp"
#include "fault.hpp"
#include "records/qubo_records.hpp"
#include "records/sampler_records.hpp"
#include "rng.hpp"
#include "sampler_testing.hpp"

namespace {

using vn::testing::random_qubo;

// Rebuilds one read of solve_sa from its chain seed; for n = 0 it returns empty bits and the
// offset.
vn::Sample naive_chain(const vn::Qubo& q, const vn::SaOptions& o, std::uint64_t seed) {
    vn::Pcg64Fast g(seed);
    if (q.n == 0) return {{}, q.offset};
    vn::testing::NaiveChain c = vn::testing::naive_start(q, g);
    // S is at least 1, and beta rises linearly in s/S without reaching beta_end: for S = 10, b0 =
    // 0.1, b1 = 3.0 the last sweep runs at 0.1 + 0.9 × 2.9 = 2.71. The final state is returned,
    // not the lowest one visited, since naive_sweep gets no best.
    const std::size_t S = std::max<std::size_t>(o.sweeps, 1);
    for (std::size_t s = 0; s < S; ++s)
        vn::testing::naive_sweep(q, c, g, (double(s) / double(S)) * (o.beta_end - o.beta_start) + o.beta_start);
    return {c.x, c.energy};
}

vn::SaOptions options(std::size_t reads, std::size_t sweeps, double b0, double b1, std::uint64_t seed,
                      bool parallel = true) {
    return {reads, sweeps, b0, b1, seed, parallel};
}

TEST(Anneal, ChainsAgreeWithNaiveChain) {
    struct Case {
        std::size_t n, terms, sweeps;
        double b0, b1;
    } cases[] = {
        {1, 1, 10, 0.1, 3.0}, {5, 12, 20, 0.1, 3.0}, {12, 40, 50, 0.0, 5.0},
        {9, 30, 0, 1.0, 7.0},   // zero sweeps: one sweep at beta_start
        {8, 20, 15, 0.0, 0.0},  // beta 0: every finite move taken
        {10, 25, 30, 2.0, 2.0},
    };
    std::uint32_t qs = 1;
    for (const auto& c : cases) {
        const vn::Qubo q = random_qubo(c.n, c.terms, qs++);
        // qs was already incremented, so the first case uses options seed 101.
        const vn::SaOptions o = options(4, c.sweeps, c.b0, c.b1, 99 + qs);
        const vn::SampleSet got = vn::solve_sa(q, o);
        ASSERT_EQ(got.samples.size(), 4u);
        for (std::size_t k = 0; k < 4; ++k) {
            const vn::Sample want = naive_chain(q, o, vn::chain_seed(o.seed, k));
            EXPECT_EQ(got.samples[k].bits, want.bits) << "n=" << c.n << " chain " << k;
            EXPECT_EQ(got.samples[k].energy, want.energy);
            EXPECT_EQ(got.samples[k].energy, vn::qubo_energy(q, got.samples[k].bits));
        }
    }
}

TEST(Anneal, ZeroReadsRunsChainZero) {
    const vn::Qubo q = random_qubo(7, 15, 3);
    const vn::SaOptions o = options(0, 10, 0.1, 2.0, 1234);
    const vn::SampleSet s = vn::solve_sa(q, o);
    ASSERT_EQ(s.samples.size(), 1u);
    // chain_seed(seed, 0) is seed × 1000003, so reads = 0 gives exactly chain 0.
    EXPECT_EQ(s.samples[0].bits, naive_chain(q, o, 1234ull * 1000003ull).bits);
    EXPECT_EQ(s.best.bits, s.samples[0].bits);
}

TEST(Anneal, ChainSeedWrapsModulo64Bits) {
    EXPECT_EQ(vn::chain_seed(~0ull, 5), ~0ull * 1000003ull + 5);
    // 3 × 1000003 + 2 = 3000011; the first check relies on unsigned wraparound.
    EXPECT_EQ(vn::chain_seed(3, 2), 3000011u);
}

TEST(Anneal, EmptyProblemGivesOffsetEverywhere) {
    vn::Qubo q;
    q.offset = -2.5;
    const vn::SampleSet s = vn::solve_sa(q, options(3, 10, 0.1, 1.0, 5));
    ASSERT_EQ(s.samples.size(), 3u);
    for (const auto& smp : s.samples) {
        EXPECT_TRUE(smp.bits.empty());
        EXPECT_EQ(smp.energy, -2.5);
    }
    EXPECT_EQ(s.best.energy, -2.5);
}

TEST(Anneal, BestIsTheFirstLowestChain) {
    // Two ground states (01 and 10) of equal energy; cold chains end in either.
    vn::Qubo q{2, {{0, 0, -1}, {1, 1, -1}, {0, 1, 2}}, 0.0};
    const vn::SampleSet s = vn::solve_sa(q, options(16, 50, 1.0, 8.0, 77));
    std::size_t first = 0;
    // Strict < keeps the earliest of equal energies, so best must be that first chain, not a later
    // tie.
    for (std::size_t k = 0; k < s.samples.size(); ++k)
        if (s.samples[k].energy < s.samples[first].energy) first = k;
    EXPECT_EQ(s.best.bits, s.samples[first].bits);
    EXPECT_EQ(s.best.energy, -1.0);
}

TEST(Anneal, ColdChainsFindTheMinimum) {
    const vn::Qubo q = random_qubo(14, 50, 21);
    const vn::SampleSet s = vn::solve_sa(q, options(8, 300, 0.1, 6.0, 3));
    EXPECT_EQ(s.best.energy, vn::testing::brute_force_minimum(q));
}

TEST(Anneal, SameBytesWhateverTheThreads) {
    const vn::Qubo q = random_qubo(60, 200, 8);
    vn::SaOptions o = options(12, 40, 0.2, 4.0, 4242);
    const std::string pooled = vn::doc::to_json(vn::solve_sa(q, o));
    o.parallel = false;
    EXPECT_EQ(vn::doc::to_json(vn::solve_sa(q, o)), pooled);
    o.parallel = true;
    {
        // Caps TBB at one worker only within this block; the output must still match the pooled
        // run byte for byte.
        tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
        EXPECT_EQ(vn::doc::to_json(vn::solve_sa(q, o)), pooled);
    }
}

TEST(Anneal, BadTermIndexIsAnInternalFault) {
    // With n = 0 the term's index 0 is out of range, which must raise InternalFault.
    vn::Qubo q{0, {{0, 0, 1.0}}, 0.0};
    EXPECT_THROW(vn::solve_sa(q, options(1, 1, 0, 1, 0)), vn::InternalFault);
}

}  // namespace
