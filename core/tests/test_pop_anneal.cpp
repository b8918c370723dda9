#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include "ladder.hpp"
#include "pop_anneal.hpp"
#include "records/qubo_records.hpp"
#include "records/sampler_records.hpp"
#include "sampler_testing.hpp"

namespace {

using vn::testing::random_qubo;

vn::PaOptions options(std::size_t R, std::size_t B, std::size_t M, double b0, double b1, std::uint64_t seed) {
    return {R, B, M, b0, b1, seed, true};
}

vn::PaResult solve(const vn::Qubo& q, const vn::PaOptions& o) {
    auto r = vn::solve_pa(q, o);
    EXPECT_TRUE(r.has_value());
    return *r;
}

TEST(Pa, ShortLaddersRunOneBlockAtBetaMax) {
    for (std::size_t B : {0u, 1u}) {
        const vn::PaResult r = solve(random_qubo(8, 20, 2), options(7, B, 3, 0.0, 2.5, 4));
        EXPECT_EQ(r.ess, std::vector<double>{7.0});
        EXPECT_EQ(r.beta_final, 2.5);
    }
}

TEST(Pa, EssAndBestInvariants) {
    struct Case {
        std::size_t n, R, B, M;
    } cases[] = {{10, 1, 6, 2}, {12, 20, 10, 1}, {16, 50, 8, 3}, {5, 0, 3, 0}};
    std::uint32_t seed = 40;
    for (const auto& c : cases) {
        const vn::Qubo q = random_qubo(c.n, 3 * c.n, seed++);
        const vn::PaResult r = solve(q, options(c.R, c.B, c.M, 0.1, 3.0, seed));
        const double R = static_cast<double>(std::max<std::size_t>(c.R, 1));
        ASSERT_EQ(r.ess.size(), c.B);
        EXPECT_EQ(r.ess[0], R);
        for (double e : r.ess) EXPECT_TRUE(e > 0.0 && e <= R * (1 + 1e-12));
        if (R == 1.0) {
            for (double e : r.ess) EXPECT_EQ(e, 1.0);
        }
        EXPECT_EQ(r.best_energy, vn::qubo_energy(q, r.best_bits));
        EXPECT_EQ(r.beta_final, vn::geometric_ladder(0.1, 3.0, c.B).back());
    }
}

TEST(Pa, EqualEnergiesKeepTheWholePopulation) {
    vn::Qubo q{6, {}, 1.0};
    const vn::PaResult r = solve(q, options(9, 5, 2, 0.5, 4.0, 3));
    EXPECT_EQ(r.ess, std::vector<double>(5, 9.0));
    EXPECT_EQ(r.best_energy, 1.0);
}

TEST(Pa, EmptyProblem) {
    vn::Qubo q;
    q.offset = -1.5;
    const vn::PaResult r = solve(q, options(4, 3, 2, 0.5, 2.0, 1));
    EXPECT_TRUE(r.best_bits.empty());
    EXPECT_EQ(r.best_energy, -1.5);
    EXPECT_EQ(r.ess.size(), 3u);
}

TEST(Pa, FindsTheMinimum) {
    const vn::Qubo q = random_qubo(14, 50, 32);
    const vn::PaResult r = solve(q, options(64, 30, 4, 0.1, 5.0, 12));
    EXPECT_EQ(r.best_energy, vn::testing::brute_force_minimum(q));
}

TEST(Pa, SameBytesWhateverTheThreads) {
    const vn::Qubo q = random_qubo(50, 150, 9);
    vn::PaOptions o = options(24, 8, 2, 0.1, 4.0, 5);
    const std::string pooled = vn::doc::to_json(solve(q, o));
    o.parallel = false;
    EXPECT_EQ(vn::doc::to_json(solve(q, o)), pooled);
    o.parallel = true;
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    EXPECT_EQ(vn::doc::to_json(solve(q, o)), pooled);
}

TEST(Pa, RefusesANonFiniteLadder) {
    struct Case {
        std::size_t B;
        double b0;
        bool ok;
    } cases[] = {{2, 0.0, false}, {5, -0.5, false}, {1, 0.0, true}, {0, -3.0, true}, {2, 0.1, true}};
    for (const auto& c : cases) {
        const auto r = vn::solve_pa(random_qubo(4, 6, 1), options(3, c.B, 1, c.b0, 2.0, 0));
        EXPECT_EQ(r.has_value(), c.ok) << "B=" << c.B << " beta_min=" << c.b0;
        if (!c.ok) {
            EXPECT_EQ(r.error(), "beta_min must be positive when the ladder has two or more values");
        }
    }
}

}  // namespace
