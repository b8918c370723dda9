/*
 * Checks vn::solve_exact, which enumerates every state of a Qubo, against hand-worked cases, a
 * plain serial scan over random problems, its refusal messages and its InternalFault on
 * out-of-range terms. serial_scan sets the expected winner: only a strictly lower energy replaces
 * the best, so among tied minima the lowest state index wins. Each case calls solve_exact with a
 * max_vars bound and compares best_bits, best_energy and n_states_enumerated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "exact.hpp"
#include "fault.hpp"
#include "sampler_testing.hpp"

namespace {

using vn::testing::random_qubo;
using vn::testing::state_bits;

// The first strictly lowest state by a plain serial scan.
std::pair<std::uint64_t, double> serial_scan(const vn::Qubo& q) {
    // Starting from state 0 at +inf means a NaN or +inf energy never displaces it, which is what
    // the fourth known case expects of solve_exact.
    std::uint64_t best = 0;
    double e_best = std::numeric_limits<double>::infinity();
    // t encodes a state; the shift is only defined for n below 64, which the refusal cases keep
    // solve_exact to as well.
    for (std::uint64_t t = 0; t < (1ull << q.n); ++t) {
        const double e = vn::qubo_energy(q, state_bits(t, q.n));
        // Strict < keeps the first of equal-energy states, the first-index rule the pooled scan
        // must reproduce.
        if (e < e_best) best = t, e_best = e;
    }
    return {best, e_best};
}

TEST(Exact, KnownCases) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        vn::Qubo q;
        vn::Bits bits;
        double energy;
        std::uint64_t count;
    } cases[] = {
        {{0, {}, 1.25}, {}, 1.25, 1},
        {{3, {}, -0.5}, {0, 0, 0}, -0.5, 8},  // no terms: state 0 wins
        {{2, {{0, 0, -1}, {1, 1, -1}, {0, 1, 2}}, 0.0}, {1, 0}, -1.0, 4},
        {{1, {{0, 0, inf}}, 0.0}, {0}, inf, 2},  // NaN and +inf never win
    };
    // In the third case, (1,0) and (0,1) both reach -1 while (1,1) gives -1-1+2 = 0, so the
    // expected {1,0} also tests tie-breaking. Each count is 2^n, and it is 1 for n = 0.
    for (const auto& c : cases) {
        // max_vars 10 is above every n here, so no case is refused.
        const auto r = vn::solve_exact(c.q, 10);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->best_bits, c.bits);
        EXPECT_EQ(r->best_energy, c.energy);
        EXPECT_EQ(r->n_states_enumerated, c.count);
    }
}

TEST(Exact, AgreesWithSerialScanAcrossChunks) {
    // 17 and 18 variables span several chunks of the pooled scan; few terms
    // make many ties, so the first-index rule is exercised.
    struct Case {
        std::size_t n, terms;
    } cases[] = {{1, 1}, {6, 10}, {10, 30}, {17, 6}, {18, 3}};
    // The seed rises per case so each size gets a different random problem.
    std::uint32_t seed = 1;
    for (const auto& c : cases) {
        const vn::Qubo q = random_qubo(c.n, c.terms, seed++);
        // max_vars equal to n is the boundary that must still be accepted.
        const auto r = vn::solve_exact(q, c.n);
        ASSERT_TRUE(r.has_value());
        const auto [t, e] = serial_scan(q);
        EXPECT_EQ(r->best_bits, state_bits(t, q.n)) << "n=" << c.n;
        EXPECT_EQ(r->best_energy, e);
        // Every one of the 2^n states must be counted, whichever chunk it fell in.
        EXPECT_EQ(r->n_states_enumerated, 1ull << c.n);
    }
}

TEST(Exact, Refusals) {
    struct Case {
        std::size_t n, max_vars;
        const char* message;
    } cases[] = {
        {3, 2, "n=3 exceeds max_vars=2"},
        {65, 64, "n=65 exceeds max_vars=64"},
        {64, 64,
         "n=64 is too large to enumerate: the 2^n states must be countable in 64 bits, so n must be at most 63"},
        {100, 1000,
         "n=100 is too large to enumerate: the 2^n states must be countable in 64 bits, so n must be at most 63"},
    };
    for (const auto& c : cases) {
        // The cases show the check order: n above max_vars is reported first (65 > 64), and only
        // an n within max_vars but at 64 or more gets the countability message.
        const auto r = vn::solve_exact(vn::Qubo{c.n, {}, 0.0}, c.max_vars);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.message);
    }
    // n equal to max_vars, and small enough to count, passes.
    EXPECT_TRUE(vn::solve_exact(vn::Qubo{4, {}, 0.0}, 4).has_value());
}

TEST(Exact, TermBeyondNIsAnInternalFault) {
    // A term index equal to n is out of range; solve_exact throws instead of returning an error,
    // even for n = 0.
    EXPECT_THROW((void)vn::solve_exact(vn::Qubo{0, {{0, 0, 1.0}}, 0.0}, 5), vn::InternalFault);
    EXPECT_THROW((void)vn::solve_exact(vn::Qubo{2, {{0, 2, 1.0}}, 0.0}, 5), vn::InternalFault);
}

}  // namespace
