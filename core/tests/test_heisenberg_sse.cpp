/*
 * Tests the Heisenberg SseState sampler: operator-string consistency after sweeps, comparison with
 * exact two-site energies at low and finite temperature, cutoff handling, and input refusals.
 * expect_consistent reads each slot's code as follows: 0 is empty; otherwise (code >> 1) - 1
 * indexes the bond, and a set low bit flips both of its spins.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "heisenberg_sse.hpp"

namespace {

using vn::HeisenbergBond;
using vn::SseState;

std::vector<HeisenbergBond> ring(std::uint64_t n) {
    std::vector<HeisenbergBond> bonds;
    // Bond k joins k and (k + 1) % n, closing the ring.
    for (std::uint64_t k = 0; k < n; ++k) bonds.emplace_back(k, (k + 1) % n);
    return bonds;
}

// n counts the operators, diagonal operators sit on antiparallel spins, and
// the spins return to themselves through the string.
void expect_consistent(const SseState& s) {
    // The string always has exactly cutoff slots.
    ASSERT_EQ(s.ops.size(), s.cutoff);
    std::uint64_t n = 0;
    auto spins = s.spins;
    for (std::uint32_t code : s.ops) {
        if (code == 0) continue;
        ++n;
        const auto [i, j] = s.bonds[(code >> 1) - 1];
        // Every operator, diagonal or not, must see antiparallel spins at its place in the string.
        EXPECT_NE(spins[i], spins[j]);
        if (code & 1u) {
            spins[i] = static_cast<std::int8_t>(-spins[i]);
            spins[j] = static_cast<std::int8_t>(-spins[j]);
        }
    }
    EXPECT_EQ(n, s.n_ops);
    // After the whole string the propagated spins must equal the stored ones.
    EXPECT_EQ(spins, s.spins);
}

TEST(HeisenbergSse, SweepsKeepTheConfigurationConsistent) {
    auto bonds = ring(8);
    bonds.emplace_back(0, 3);
    // The chord (0, 3) joins an even and an odd site, so the graph stays bipartite.
    SseState s = vn::make_heisenberg_state(9, bonds, 0, 11);  // site 8 is free
    for (int k = 0; k < 300; ++k) {
        // The flag is true for the first 150 sweeps and false for the rest; consistency must hold
        // in both phases.
        vn::sweep(s, k < 150, 4.0);
        expect_consistent(s);
    }
    EXPECT_GT(s.n_ops, 0u);
    // Site 8 is in no bond, so no operator ever links to it.
    EXPECT_EQ(s.first[8], -1);
}

TEST(HeisenbergSse, TwoSitesApproachTheSinglet) {
    const double beta = 20.0;
    // Options are {beta, n_thermalize, measurement sweeps, cutoff, seed}; total_sweeps is 1000 +
    // 40000. The singlet energy of -0.75 over two spins is -0.375 per spin.
    auto r = vn::solve_heisenberg_sse(2, {{0, 1}}, {beta, 1000, 40000, 10, 3});
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->energy_per_spin, -0.375, 0.01);
    EXPECT_NEAR(r->uniform_susceptibility, 0.0, 1e-3);
    EXPECT_EQ(r->total_sweeps, 41000u);
}

TEST(HeisenbergSse, TwoSitesAtFiniteTemperature) {
    const double beta = 1.0;
    // The singlet has energy -3/4 and the threefold triplet +1/4, each weighted by exp(-beta E).
    const double singlet = std::exp(0.75 * beta), triplet = 3.0 * std::exp(-0.25 * beta);
    const double energy = (-0.75 * singlet + 0.25 * triplet) / (singlet + triplet);
    auto r = vn::solve_heisenberg_sse(2, {{0, 1}}, {beta, 1000, 100000, 10, 8});
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->energy, energy, 0.01);
}

TEST(HeisenbergSse, CutoffStaysWithoutThermalisation) {
    // With no thermalisation sweeps the initial cutoff of 7 is kept.
    auto r = vn::solve_heisenberg_sse(4, ring(4), {2.0, 0, 10, 7, 1});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->final_cutoff, 7u);
}

TEST(HeisenbergSse, UnusableInputIsRefusedBeforeAnySweep) {
    struct Case {
        std::uint64_t n;
        std::vector<HeisenbergBond> bonds;
        std::uint64_t n_thermalize, cutoff;
        const char* message;
    };
    // Bond indices in the messages count from 0. The triangle and the 6-site ring with chord (0,
    // 4) close odd cycles; bonds with no sites must have neither cutoff nor thermalisation.
    const std::vector<Case> cases = {
        {3, {{0, 1}, {1, 3}}, 1, 0, "bond 1 [1, 3] has a site index not below n_sites = 3"},
        {3, {{0, 1}, {2, 2}}, 1, 0, "bond 1 [2, 2] joins a site to itself"},
        {3, {{0, 1}, {1, 2}, {2, 0}}, 1, 0, "the bonds are not bipartite: bond 2 [2, 0] closes an odd cycle"},
        {6, {{0, 1}, {2, 3}, {1, 2}, {4, 5}, {3, 4}, {5, 0}, {0, 4}}, 1, 0,
         "the bonds are not bipartite: bond 6 [0, 4] closes an odd cycle"},
        {3, {}, 0, 4,
         "there are no bonds, but the operator string has slots to fill (initial_cutoff or n_thermalize is not zero)"},
        {3, {}, 2, 0,
         "there are no bonds, but the operator string has slots to fill (initial_cutoff or n_thermalize is not zero)"},
    };
    for (const auto& c : cases) {
        auto r = vn::solve_heisenberg_sse(c.n, c.bonds, {1.0, c.n_thermalize, 1, c.cutoff, 0});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.message);
    }
    // Even rings with chords across are bipartite; no bonds with no slots is fine.
    EXPECT_TRUE(vn::solve_heisenberg_sse(6, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {0, 3}},
                                         {1.0, 1, 1, 0, 0}));
    auto empty = vn::solve_heisenberg_sse(3, {}, {1.0, 0, 5, 0, 0});
    ASSERT_TRUE(empty);
    // A system with no bonds has zero energy.
    EXPECT_EQ(empty->energy, 0.0);
}

}  // namespace
