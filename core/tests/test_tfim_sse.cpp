/*
 * Exercises the transverse-field Ising sampler both through its State and through solve_tfim_sse.
 * In the operator string, code 0 is an empty slot and 1..N is a spin flip on site code−1. N+1..2N
 * is a constant site operator on site code−N−1, and larger codes are bond code−2N−1.
 * expect_consistent checks the string's invariants after sweeps, and local_update_by_scans is a
 * slow reference for local_update. The remaining tests pin the weighted search, cutoff growth, a
 * closed-form energy, seeding and the refusal of bad bonds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "tfim_sse.hpp"

namespace {

using vn::State;
using vn::TfimBond;

// Counts the non-empty slots, which must equal n_ops.
std::uint64_t count_ops(const State& s) {
    return static_cast<std::uint64_t>(std::count_if(s.ops.begin(), s.ops.end(), [](auto c) { return c != 0; }));
}

// n counts the operators, the spins return to themselves through the string,
// and every bond operator sits on a satisfied bond.
void expect_consistent(const State& s) {
    // The string always holds exactly cutoff slots, empty ones included.
    ASSERT_EQ(s.ops.size(), s.cutoff);
    EXPECT_EQ(count_ops(s), s.n_ops);
    const std::uint64_t N = s.n_sites;
    auto spins = s.spins;
    for (std::uint32_t code : s.ops) {
        if (code == 0) continue;
        // Only flip operators change the propagated spin; constant site operators leave it as it
        // is.
        if (code <= N) spins[code - 1] = static_cast<std::int8_t>(-spins[code - 1]);
        else if (code > 2 * N) {
            const TfimBond& b = s.bonds[code - 2 * N - 1];
            // For J > 0 a bond operator needs antiparallel spins, otherwise parallel ones; e.g. on
            // ring(6, −0.5) every bond operator must see equal neighbours.
            EXPECT_EQ(b.J > 0, spins[b.i] != spins[b.j]) << "unsatisfied bond operator";
        }
    }
    // After the whole string every spin must be back at its starting value, so the number of flips
    // on each site is even.
    EXPECT_EQ(spins, s.spins);
}

std::vector<TfimBond> ring(std::uint32_t n, double J) {
    std::vector<TfimBond> bonds;
    // The bond {n−1, 0} closes the ring.
    for (std::uint32_t k = 0; k < n; ++k) bonds.push_back({k, (k + 1) % n, J});
    return bonds;
}

// The local update as a scan of the whole string per site: the reference for
// the grouped one, which must make the same draws and the same switches.
void local_update_by_scans(State& s) {
    const std::uint64_t N = s.n_sites;
    // For site e this gathers the slots of its site operators in string order. For each one it
    // records whether a bond touching e came since the previous one; for the first, that means
    // since the string start.
    for (std::uint64_t e = 0; e < N; ++e) {
        std::vector<std::uint64_t> pos;
        std::vector<bool> bond_before;
        bool bond_seen = false;
        for (std::uint64_t p = 0; p < s.cutoff; ++p) {
            const std::uint32_t c = s.ops[p];
            if (c == 0) continue;
            if (c <= 2 * N) {
                // Flip and constant codes both map back to e, so both kinds join the list.
                if ((c <= N ? c - 1 : c - N - 1) != e) continue;
                pos.push_back(p);
                bond_before.push_back(bond_seen);
                // The flag is reset so it describes only the gap before the next site operator.
                bond_seen = false;
            } else {
                const TfimBond& b = s.bonds[c - 2 * N - 1];
                if (b.i == e || b.j == e) bond_seen = true;
            }
        }
        std::vector<bool> flip(pos.size());
        for (std::size_t k = 0; k < pos.size(); ++k) flip[k] = s.ops[pos[k]] <= N;
        // Each gap between operators k−1 and k without a bond operator gets one random bit, and a
        // set bit toggles both ends. Two constants across a free gap become two flips, so the flip
        // count keeps its parity and the path stays periodic. The wrap-around gap gets no draw.
        for (std::size_t k = 1; k < pos.size(); ++k) {
            if (bond_before[k]) continue;
            if (s.rng.low_bit()) {
                flip[k - 1] = !flip[k - 1];
                flip[k] = !flip[k];
            }
        }
        // Code e+1 is written back for a flip and e+N+1 for a constant operator.
        for (std::size_t k = 0; k < pos.size(); ++k)
            s.ops[pos[k]] = static_cast<std::uint32_t>(flip[k] ? e + 1 : e + N + 1);
    }
}

// Comparing rng.state as well as ops catches an extra or missing draw in the grouped update even
// when the strings agree. The cases cover rings of both signs of J, sparse bonds including the
// self bond {3,3}, and no bonds, each with quantum off and on.
TEST(TfimSse, GroupedLocalUpdateMatchesWholeStringScans) {
    struct Case {
        std::uint32_t n;
        std::vector<TfimBond> bonds;
        double h, beta;
    };
    const std::vector<Case> cases = {
        {6, ring(6, -0.5), 1.0, 2.0},
        {5, ring(5, 0.7), 0.6, 3.0},
        {8, {{0, 7, -1.0}, {2, 5, 0.3}, {3, 3, -0.4}}, 1.3, 1.5},
        {3, {}, 1.0, 4.0},
    };
    for (const auto& c : cases) {
        for (bool quantum : {false, true}) {
            State s = vn::make_tfim_state(c.n, c.bonds, c.h, 8, 42);
            for (int k = 0; k < 50; ++k) {
                vn::sweep(s, true, quantum, c.beta);
                State a = s, b = s;
                vn::local_update(a);
                local_update_by_scans(b);
                ASSERT_EQ(a.ops, b.ops);
                ASSERT_EQ(a.rng.state, b.rng.state);
                expect_consistent(a);
            }
        }
    }
}

// first_at_least with the guide must return lower_bound's answer, the first k with cw[k] ≥ x. Zero
// weights make runs of equal sums where the first of the run is wanted, and mixing 1e-9 with 1e6
// spreads the scale.
TEST(TfimSse, GuidedSearchFindsWhatABinarySearchFinds) {
    vn::Pcg64 rng(5);
    for (int t = 0; t < 3000; ++t) {
        const std::uint64_t K = 1 + rng.index(t % 3 == 0 ? 5 : 60);
        std::vector<double> cw;
        double acc = 0.0;
        for (std::uint64_t k = 0; k < K; ++k) {
            const std::uint64_t kind = rng.index(4);  // zero, small, unit or huge weights
            acc += kind == 0 ? 0.0 : kind == 1 ? 1e-9 * rng.unit() : kind == 2 ? rng.unit() : 1e6 * rng.unit();
            cw.push_back(acc);
        }
        const auto guide = vn::build_guide(cw);
        for (int q = 0; q < 40; ++q) {
            // The queries are 0 (always index 0), the total (the start of the final run of equal
            // sums), an exact stored value and a uniform point.
            const double x = q == 0 ? 0.0 : q == 1 ? cw.back() : q == 2 ? cw[rng.index(K)] : rng.unit() * cw.back();
            const auto expected = static_cast<std::size_t>(std::lower_bound(cw.begin(), cw.end(), x) - cw.begin());
            ASSERT_EQ(vn::first_at_least(cw, guide, x), expected) << "K=" << K << " x=" << x;
        }
    }
}

// t adds a crossing bond of the opposite sign to the ring. Sweeps pass true only for k < 100,
// which lets the cutoff grow, as the cutoff test shows.
TEST(TfimSse, SweepsKeepTheConfigurationConsistent) {
    for (bool quantum : {false, true}) {
        State s = vn::make_tfim_state(10, ring(10, 0.4), 0.8, 0, 7);
        auto mixed = ring(10, 0.4);
        mixed.push_back({0, 5, -0.9});
        State t = vn::make_tfim_state(10, mixed, 0.8, 3, 9);
        for (int k = 0; k < 200; ++k) {
            vn::sweep(s, k < 100, quantum, 3.0);
            vn::sweep(t, k < 100, quantum, 3.0);
            expect_consistent(s);
            expect_consistent(t);
        }
        EXPECT_GT(s.n_ops, 0u);
    }
}

TEST(TfimSse, ZeroWeightRemovesEveryDiagonalOperator) {
    // h = 0 and J = 0: W = 0, nothing is inserted and every constant site
    // operator and bond operator goes at the first sweep.
    State s = vn::make_tfim_state(3, {{0, 1, 0.0}, {1, 2, 0.0}}, 0.0, 0, 3);
    // With N = 3, codes 4, 5 and 6 are constant operators on sites 0, 1 and 2, and 7 and 8 are
    // bonds 0 and 1. The two empty slots give cutoff 7 with n_ops 5.
    s.ops = {4, 0, 7, 5, 8, 0, 6};
    s.cutoff = s.ops.size();
    s.n_ops = 5;
    vn::sweep(s, true, true, 2.0);
    EXPECT_EQ(s.n_ops, 0u);
    EXPECT_EQ(count_ops(s), 0u);
    // Emptying the string leaves the cutoff where it was.
    EXPECT_EQ(s.cutoff, 7u);
}

// With no weight nothing is inserted, yet a growing sweep moves cutoff 0 to 4. A start of 50 stays
// 50, and a sweep passing false leaves 0.
TEST(TfimSse, CutoffGrowsFromZeroAndNeverShrinks) {
    State s = vn::make_tfim_state(2, {}, 0.0, 0, 1);
    vn::sweep(s, true, false, 1.0);
    EXPECT_EQ(s.cutoff, 4u);
    State t = vn::make_tfim_state(2, {}, 0.0, 50, 1);
    vn::sweep(t, true, false, 1.0);
    EXPECT_EQ(t.cutoff, 50u);
    State u = vn::make_tfim_state(2, {}, 0.0, 0, 1);
    vn::sweep(u, false, false, 1.0);
    EXPECT_EQ(u.cutoff, 0u);
}

TEST(TfimSse, SingleSiteEnergyIsMinusHTanhBetaH) {
    // H = −h·σx: E = −h·tanh(βh), and every time slice has m² = 1.
    const double h = 1.0, beta = 1.0;
    for (bool quantum : {false, true}) {
        double sum = 0.0;
        for (std::uint64_t seed = 0; seed < 4; ++seed) {
            vn::TfimSseOptions o{beta, h, 500, 50000, 10, seed};
            o.use_quantum_cluster = quantum;
            auto r = vn::solve_tfim_sse(1, {}, o);
            ASSERT_TRUE(r);
            // A lone spin is ±1, so m² is exactly 1 in every sample.
            EXPECT_DOUBLE_EQ(r->mean_m2, 1.0);
            sum += r->energy;
        }
        // tanh(1) ≈ 0.7616, so the four-seed mean must lie within 0.01 of −0.762.
        EXPECT_NEAR(sum / 4, -h * std::tanh(beta * h), 0.01) << (quantum ? "quantum" : "classical");
    }
}

TEST(TfimSse, SameSeedSameResult) {
    vn::TfimSseOptions o{1.5, 0.7, 50, 200, 4, 99};
    o.compute_correlations = o.compute_imag_time_correlations = true;
    auto a = vn::solve_tfim_sse(5, ring(5, -0.3), o);
    auto b = vn::solve_tfim_sse(5, ring(5, -0.3), o);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->energy, b->energy);
    EXPECT_EQ(a->spin_correlations, b->spin_correlations);
    EXPECT_EQ(a->imag_time_correlations, b->imag_time_correlations);
    EXPECT_EQ(a->imag_time_correlations.size(), 16u);
    EXPECT_EQ(a->spin_correlations.size(), 25u);
    // The 25 entries form a 5×5 matrix, so k·6 = k·5 + k is a spin's correlation with itself,
    // exactly 1.
    for (int k = 0; k < 5; ++k) EXPECT_DOUBLE_EQ(a->spin_correlations[k * 6], 1.0);
}

TEST(TfimSse, BondsOutsideTheLatticeAreRefused) {
    auto r = vn::solve_tfim_sse(3, {{0, 1, 1.0}, {2, 3, 1.0}}, vn::TfimSseOptions{1.0, 1.0, 1, 1, 4, 0});
    ASSERT_FALSE(r);
    // Site 3 lies outside a 3-site lattice; the message names the bond index and both sites.
    EXPECT_EQ(r.error(), "bond 1 [2, 3] has a site index not below n_sites = 3");
}

}  // namespace
