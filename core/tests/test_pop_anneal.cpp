/*
 * Tests vn::solve_pa, population annealing over a QUBO, mainly by requiring byte-identical JSON
 * against naive_pa, a plain re-implementation on the naive walker. naive_pa starts R chains whose
 * generators are seeded from one master generator. At each rung after the first it reweights the
 * chains by the change in beta, records the effective sample size and resamples systematically. It
 * then runs M sweeps per chain on fresh generators and tracks the lowest energy seen. Other tests
 * cover short ladders, ESS bounds, flat energies, the empty problem, the brute-force minimum,
 * thread independence and ladder validation.
 */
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

// Population annealing written plainly from its definition over the naive walker.
vn::PaResult naive_pa(const vn::Qubo& q, const vn::PaOptions& o) {
    using vn::testing::NaiveChain;
    // A population or sweep count of zero is run as one, so R = 0 behaves like R = 1.
    const std::size_t R = std::max<std::size_t>(o.population_size, 1);
    const std::size_t M = std::max<std::size_t>(o.mcmc_sweeps_per_step, 1);
    const auto beta = vn::geometric_ladder(o.beta_min, o.beta_max, o.num_beta_steps);
    vn::Pcg64Fast master(o.seed);
    // Each seed costs two master words and uses the first; this draw order decides every generator
    // that follows.
    auto take = [&] {
        const std::uint64_t x = master.next();
        master.next();
        return x;
    };
    std::vector<NaiveChain> pop;
    for (std::size_t k = 0; k < R; ++k) {
        vn::Pcg64Fast g(take());
        pop.push_back(vn::testing::naive_start(q, g));
    }
    NaiveChain best = pop[0];
    for (const auto& c : pop)
        if (c.energy < best.energy) best = c;
    vn::PaResult r;
    for (std::size_t j = 0; j < beta.size(); ++j) {
        // The first rung has no previous beta, so there is no reweighting and the ESS is the whole
        // population.
        if (j == 0) {
            r.ess.push_back(double(R));
        } else {
            double emin = std::numeric_limits<double>::infinity();
            for (const auto& c : pop) emin = std::min(emin, c.energy);
            std::vector<double> w;
            double W = -0.0, Q = -0.0;
            for (const auto& c : pop) {
                // Energies are shifted by the minimum so the lowest chain weighs exp(0) = 1. On an
                // increasing ladder every weight then lies in (0, 1]; on a decreasing one the
                // weights grow instead.
                w.push_back(std::exp((c.energy - emin) * -(beta[j] - beta[j - 1])));
                W += w.back();
                Q += w.back() * w.back();
            }
            // ESS = W²/Q: weights 1, 1, 1, 1 give 16/4 = 4, while one weight of 1 and the rest 0
            // give 1.
            r.ess.push_back(W > 0 ? W * W / Q : 0.0);
            // A zero or non-finite total skips resampling and keeps the population unchanged.
            if (W > 0 && std::isfinite(W)) {
                const double U = master.unit();
                std::vector<NaiveChain> next;
                std::size_t i = 0;
                double c = 0;
                for (std::size_t k = 0; k < R; ++k) {
                    // Systematic resampling puts pointer k at (k + U)/R of W. With R = 2, U = 0.5
                    // and weights {1, 3}, W = 4 gives pointers 1 and 3, which pick chains 0 and 1.
                    const double u = (double(k) * (1.0 / double(R)) + U / double(R)) * W;
                    while (i < R - 1 && c + w[i] < u) c += w[i++];
                    next.push_back(pop[i]);
                }
                pop = next;
            }
        }
        std::vector<vn::Pcg64Fast> gen;
        // One master draw per chain per rung, offset by k, so every chain gets its own stream
        // after resampling.
        for (std::size_t k = 0; k < R; ++k) gen.emplace_back(take() + k);
        for (std::size_t k = 0; k < R; ++k) {
            NaiveChain bb = pop[k];
            // bb starts at the chain's state and is passed to every sweep; its energy is then
            // compared with the overall best.
            for (std::size_t s = 0; s < M; ++s) vn::testing::naive_sweep(q, pop[k], gen[k], beta[j], &bb);
            if (bb.energy < best.energy) best = bb;
        }
    }
    r.best_bits = best.x;
    r.best_energy = best.energy;
    r.beta_final = beta.back();
    return r;
}

TEST(Pa, AgreesWithPlainPopulationAnnealing) {
    struct Case {
        std::size_t n, R, B, M;
        double b0, b1;
    } cases[] = {{6, 1, 4, 2, 0.3, 2.0}, {8, 10, 6, 1, 0.2, 3.0}, {10, 25, 5, 3, 0.1, 4.0}, {7, 5, 0, 0, 0.5, 1.5},
                 {9, 12, 4, 2, 2.0, 0.5}};
    std::uint32_t seed = 90;
    for (const auto& c : cases) {
        const vn::Qubo q = random_qubo(c.n, 3 * c.n, seed++);
        const vn::PaOptions o = options(c.R, c.B, c.M, c.b0, c.b1, seed);
        EXPECT_EQ(vn::doc::to_json(solve(q, o)), vn::doc::to_json(naive_pa(q, o))) << "n=" << c.n << " R=" << c.R;
    }
}

TEST(Pa, ShortLaddersRunOneBlockAtBetaMax) {
    // A ladder of 0 or 1 steps is the single value beta_max, so one ESS entry equal to R = 7 is
    // recorded and beta_min = 0.0 is accepted.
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
        // The ESS lies in (0, R], with 1e-12 relative slack for rounding in W²/Q; a single chain
        // gives w²/w² = 1 exactly.
        for (double e : r.ess) EXPECT_TRUE(e > 0.0 && e <= R * (1 + 1e-12));
        if (R == 1.0) {
            for (double e : r.ess) EXPECT_EQ(e, 1.0);
        }
        EXPECT_EQ(r.best_energy, vn::qubo_energy(q, r.best_bits));
        EXPECT_EQ(r.beta_final, vn::geometric_ladder(0.1, 3.0, c.B).back());
    }
}

// With no terms every state has energy equal to the offset 1.0, so all weights are exp(0) = 1 and
// every step's ESS is the full 9.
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

// A ladder of two or more values needs beta_min > 0; with 0 or 1 values beta_min is unused, so
// even −3.0 passes.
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
