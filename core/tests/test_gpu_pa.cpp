/*
 * Tests the population-annealing sampler vn::solve_pa_gpu and its host helpers in vn::gpu_pa: the
 * beta ladder, option validation, the 64-bit xorshift streams, systematic resampling, reweighting
 * and effective sample size. model_pa replays the whole run on the host. At each ladder step after
 * the first it reweights replicas by their energies, records the ESS, draws parents from the
 * resampling stream and copies bits. Each replica then runs sweeps*n kernel-model steps, and the
 * lowest energy seen inside any block is tracked. The device is compared with it only on ladders
 * of huge betas.
 */
#include "gpu_pa.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "gpu.hpp"
#include "gpu_model.hpp"

// The driver leak suppressions and library pinning are set up here as in the other GPU tests.
extern "C" const char* __lsan_default_suppressions() { return vn::test::driver_leak_suppressions(); }
static const bool drivers_pinned = (vn::test::pin_driver_libraries(), true);

namespace {

using vn::GpuPaOptions;
using vn::Qubo;
namespace pa = vn::gpu_pa;

// Integer coefficients in [-3, 3] keep energies exact in float; n must be at least 1.
Qubo random_integer_qubo(std::size_t n, std::size_t m, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<std::size_t> site(0, n - 1);
    std::uniform_int_distribution<int> coeff(-3, 3);
    Qubo q{n, {}, 0.0};
    for (std::size_t t = 0; t < m; ++t) q.terms.push_back({site(gen), site(gen), static_cast<double>(coeff(gen))});
    return q;
}

// The whole sampler on the host, for ladders of huge betas only: no uphill
// move is taken, and the weights are exactly 0 or 1 (or all 1 on a flat
// ladder), so the model and the device agree bit for bit.
struct PaModelRun {
    // Starting at infinity lets any finite block energy replace it.
    float best = INFINITY;
    std::vector<std::uint32_t> best_bits;
    // One entry per ladder step.
    std::vector<double> ess;
};

PaModelRun model_pa(const Qubo& q, const GpuPaOptions& o) {
    const auto adj = vn::SparseAdj::from_qubo(q);
    // Zero population, step or sweep counts are raised to one.
    const std::uint32_t pop = std::max(o.population_size, 1u), steps = std::max(o.num_beta_steps, 1u),
                        sweeps = std::max(o.mcmc_sweeps_per_step, 1u);
    const auto p = *vn::gpu::device_problem(adj, o.seed, pop);
    const auto n = static_cast<std::uint32_t>(adj.n);
    const auto betas = pa::ladder(o.beta_min, o.beta_max, steps);
    // initial_bits lays the start bits out replica by replica, n per replica, all drawn from the
    // seed.
    const auto start = pa::initial_bits(o.seed, pop, n);
    vn::test::KernelModel m{p, n};
    std::vector<vn::test::Replica> reps(pop);
    for (std::uint32_t r = 0; r < pop; ++r) {
        // Replica r takes the slice [r*n, (r+1)*n).
        reps[r].x.assign(start.begin() + r * n, start.begin() + (r + 1) * n);
        reps[r].rng = p.seeds[r];
    }
    // The resampling stream is separate from the per-replica kernel generators, so drawing parents
    // does not disturb any replica's moves.
    auto resampling = pa::resampling_stream(o.seed);
    PaModelRun out;
    std::vector<double> w;
    std::vector<std::uint32_t> parents;
    for (std::uint32_t k = 0; k < steps; ++k) {
        if (k == 0) {
            // The first step has no previous beta, so nothing is resampled and the ESS is the
            // whole population.
            out.ess.push_back(pop);
        } else {
            std::vector<float> energies;
            for (const auto& rep : reps) energies.push_back(rep.e);
            // The weights come from the energies left at the end of the previous step's sweeps,
            // taken between beta k-1 and beta k; total is their sum.
            const double total = pa::reweight(energies, betas[k], betas[k - 1], w);
            out.ess.push_back(pa::effective_sample_size(w, total));
            // The 64-bit draw times 2^-64 gives u in [0, 1), which places the first target within
            // the first spacing of total/pop.
            pa::systematic_parents(w, total, static_cast<double>(resampling.next()) * 0x1p-64, parents);
            // Only the bits move; generator states stay with their slots.
            std::vector<std::vector<std::uint32_t>> moved;
            // Copying into moved first matters because a parent slot may be overwritten before
            // another replica reads it.
            for (std::uint32_t r = 0; r < pop; ++r) moved.push_back(reps[parents[r]].x);
            for (std::uint32_t r = 0; r < pop; ++r) reps[r].x = moved[r];
        }
        for (auto& rep : reps) {
            // Fields and energy are recomputed after resampling because rep.e and the fields still
            // belong to the old bits.
            m.fields(rep);
            rep.e = m.energy(rep);
            float block = rep.e;
            auto block_bits = rep.x;
            // The block best starts at the step's starting state and is only updated after a step
            // that returns true.
            for (std::uint32_t s = 0; s < sweeps * n; ++s)
                if (m.step(rep) && rep.e < block) {
                    block = rep.e;
                    block_bits = rep.x;
                }
            // Strict < keeps the earliest replica and step among equal energies.
            if (block < out.best) {
                out.best = block;
                out.best_bits = block_bits;
            }
        }
    }
    return out;
}

TEST(GpuPaHost, LadderIsGeometricOrSingle) {
    // A one-value ladder is beta_max alone. With four values the ratio is (4/0.5)^(1/3) = 2,
    // giving 0.5, 1, 2, 4.
    EXPECT_EQ(pa::ladder(0.5f, 4.0f, 1), std::vector<float>{4.0f});
    const auto b = pa::ladder(0.5f, 4.0f, 4);
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[0], 0.5f);
    EXPECT_NEAR(b[1], 1.0f, 1e-6f);
    EXPECT_NEAR(b[3], 4.0f, 1e-5f);
    const auto down = pa::ladder(4.0f, 0.5f, 4);
    // A falling ladder is accepted.
    EXPECT_GT(down[0], down[3]);
}

TEST(GpuPaHost, LadderFaultsAreRefusedForTwoOrMoreValues) {
    struct Case {
        float lo, hi;
        std::uint32_t k;
        const char* fault;  // nullptr: accepted
    };
    // Faults apply only at two or more values: k = 1 or 0 accepts a zero, negative or infinite
    // beta. beta_max may be 0 but not negative.
    const Case cases[] = {
        {0.0f, 1.0f, 2, "beta_min must be positive when the ladder has two or more values"},
        {-1.0f, 1.0f, 5, "beta_min must be positive when the ladder has two or more values"},
        {NAN, 1.0f, 3, "beta_min and beta_max must be finite when the ladder has two or more values"},
        {0.1f, INFINITY, 3, "beta_min and beta_max must be finite when the ladder has two or more values"},
        {0.1f, -1.0f, 3, "beta_max must not be negative when the ladder has two or more values"},
        {1e-38f, 3e38f, 2, "the ladder from beta_min to beta_max leaves the single-precision range"},
        {0.0f, 1.0f, 1, nullptr},
        {-5.0f, INFINITY, 0, nullptr},
        {0.1f, 0.0f, 3, nullptr},
        {0.1f, 10.0f, 3, nullptr},
    };
    for (const auto& c : cases) {
        // Options are {population_size, num_beta_steps, mcmc_sweeps_per_step, beta_min, beta_max,
        // seed}. An empty optional means the options are accepted.
        const auto f = vn::gpu_pa_options_fault({4, c.k, 1, c.lo, c.hi, 0});
        if (c.fault) {
            ASSERT_TRUE(f) << c.lo << " " << c.hi;
            EXPECT_EQ(*f, c.fault);
        } else {
            EXPECT_FALSE(f) << *f;
        }
    }
}

TEST(GpuPaHost, HostStreamsAreXorshift64) {
    pa::Xorshift64 s = pa::assignment_stream(1);
    // The stream state after seeding with 1 is pinned; next() must match one xorshift64 round with
    // shifts 12, 25 and 27.
    EXPECT_EQ(s.s, 0xD2B74407B1CE6E93ull);
    std::uint64_t x = 0xD2B74407B1CE6E93ull;
    x ^= x >> 12, x ^= x << 25, x ^= x >> 27;
    EXPECT_EQ(s.next(), x);
    // Seed 0 gives a resampling state of 1 rather than zero.
    EXPECT_EQ(pa::resampling_stream(0).s, 1u);
    // Seed 0 leaves the assignment stream at 0: all-zero starts.
    const auto bits = pa::initial_bits(0, 3, 4);
    EXPECT_EQ(bits, std::vector<std::uint32_t>(12, 0));
}

TEST(GpuPaHost, SystematicResamplingCases) {
    std::vector<std::uint32_t> parents;
    const std::vector<double> equal(4, 1.0);
    // With equal weights any u up to and including 1 puts one target in each replica's interval.
    for (double u : {1e-9, 0.3, 0.999, 1.0}) {
        pa::systematic_parents(equal, 4.0, u, parents);
        EXPECT_EQ(parents, (std::vector<std::uint32_t>{0, 1, 2, 3})) << u;
    }
    // Weight concentrated on replica 2.
    pa::systematic_parents(std::vector<double>{0, 0, 1, 0}, 1.0, 0.5, parents);
    EXPECT_EQ(parents, (std::vector<std::uint32_t>{2, 2, 2, 2}));
    // Targets 0.25, 0.75, 1.25, 1.75 against cumulative 1, 1.5, 2, 2.
    pa::systematic_parents(std::vector<double>{1, 0.5, 0.5, 0}, 2.0, 0.5, parents);
    EXPECT_EQ(parents, (std::vector<std::uint32_t>{0, 0, 1, 2}));
    // u = 0: the first target is 0, which replica 0 meets even with weight 0.
    pa::systematic_parents(std::vector<double>{0, 1}, 1.0, 0.0, parents);
    EXPECT_EQ(parents, (std::vector<std::uint32_t>{0, 1}));
    // A zero, infinite or NaN total makes each replica its own parent.
    for (double total : {0.0, double(INFINITY), double(NAN)}) {
        pa::systematic_parents(std::vector<double>{1, 2, 3}, total, 0.5, parents);
        EXPECT_EQ(parents, (std::vector<std::uint32_t>{0, 1, 2}));
    }
}

TEST(GpuPaHost, ReweightAndEffectiveSampleSize) {
    std::vector<double> w;
    const std::vector<float> e = {2.0f, 1.0f, NAN, 1.0f};
    // With a beta step of 1, the energy-1 replicas get weight 1 and the energy-2 replica exp(-1),
    // so weights are relative to the lowest energy. The NaN energy gives a NaN weight, and the NaN
    // carries into the total.
    const double total = pa::reweight(e, 2.0f, 1.0f, w);
    EXPECT_DOUBLE_EQ(w[0], std::exp(-1.0));
    EXPECT_EQ(w[1], 1.0);
    EXPECT_TRUE(std::isnan(w[2]));
    EXPECT_TRUE(std::isnan(total));
    const std::vector<double> flat(5, 1.0);
    // Equal weights give an ESS equal to their count; a zero total gives 0.
    EXPECT_EQ(pa::effective_sample_size(flat, 5.0), 5.0);
    EXPECT_EQ(pa::effective_sample_size(flat, 0.0), 0.0);
}

TEST(GpuPa, NoVariablesFailsBeforeAnyDevice) {
    // The run fails before any device is opened.
    auto r = vn::solve_pa_gpu(Qubo{0, {}, 0.0}, {4, 3, 1, 0.1f, 1.0f, 0});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "GPU PA requires at least one variable.");
}

TEST(GpuPa, MatchesHostModelAtHugeBetas) {
    struct Case {
        std::uint32_t n, m, pop, steps, sweeps, seed;
        float lo, hi;
    };
    // Flat ladders keep every replica; rising ones resample onto the lowest.
    for (const Case c : {Case{10, 25, 70, 3, 2, 7, 1e30f, 1e30f}, Case{6, 10, 1, 4, 1, 0, 1e30f, 1e30f},
                         Case{1, 1, 3, 2, 1, 5, 1e30f, 1e30f}, Case{12, 30, 80, 4, 1, 3, 1e20f, 1e30f},
                         Case{8, 20, 5, 3, 1, 0, 1e25f, 1e30f}}) {
        const Qubo q = random_integer_qubo(c.n, c.m, c.seed);
        const GpuPaOptions o{c.pop, c.steps, c.sweeps, c.lo, c.hi, c.seed};
        auto r = vn::solve_pa_gpu(q, o);
        ASSERT_TRUE(r) << r.error();
        const auto model = model_pa(q, o);
        // The model's float best is compared after widening to double, so no rounding is allowed.
        EXPECT_EQ(r->best_energy, static_cast<double>(model.best));
        EXPECT_EQ(std::vector<std::uint32_t>(r->best_bits.begin(), r->best_bits.end()), model.best_bits);
        // Every step's ESS must match exactly, which requires identical weights on host and
        // device.
        EXPECT_EQ(r->ess, model.ess);
        EXPECT_EQ(r->backend_kind, "Vulkan");
    }
}

TEST(GpuPa, LadderRunFindsTheGroundStateAndRepeats) {
    // Ferromagnetic chain with a field: ground state all ones, energy -(n-1) - n.
    const std::size_t n = 16;
    Qubo q{n, {}, 2.5};
    for (std::size_t i = 0; i < n; ++i) q.terms.push_back({i, i, -1.0});
    for (std::size_t i = 0; i + 1 < n; ++i) q.terms.push_back({i, i + 1, -1.0});
    // 100 replicas, 8 steps, 4 sweeps each, beta from 0.1 to 5.0, seed 11.
    const GpuPaOptions o{100, 8, 4, 0.1f, 5.0f, 11};
    auto a = vn::solve_pa_gpu(q, o), b = vn::solve_pa_gpu(q, o);
    ASSERT_TRUE(a && b) << (a ? b.error() : a.error());
    // -15 - 16 = -31 for n = 16, plus the 2.5 offset.
    EXPECT_EQ(a->best_energy, -31.0 + 2.5);
    EXPECT_EQ(a->best_bits, vn::Bits(n, 1));
    EXPECT_EQ(a->ess.size(), 8u);
    EXPECT_EQ(a->ess[0], 100.0);
    // The ESS stays positive and no larger than the population, up to rounding.
    for (double e : a->ess) EXPECT_TRUE(e > 0.0 && e <= 100.0 + 1e-9) << e;
    EXPECT_EQ(a->ess, b->ess);
    EXPECT_EQ(a->best_bits, b->best_bits);
}

TEST(GpuPa, SingleReplicaAlwaysItsOwnParent) {
    // Zero population and zero sweeps are raised to one. A single replica is its own only parent,
    // so the ESS is 1 at each of the 5 steps.
    auto r = vn::solve_pa_gpu(random_integer_qubo(8, 20, 3), {0, 5, 0, 0.5f, 2.0f, 9});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->ess, std::vector<double>(5, 1.0));
}

}  // namespace
