/*
 * Tests the Vulkan annealing sampler vn::solve_sa_gpu and the host-side pieces it is built from:
 * per-thread seeds, the compressed-row problem layout and the xorshift32 generator. model_sa
 * replays the kernel on the host through vn::test::KernelModel, starting from the same
 * device_problem seeds. At a huge beta the device's per-chain energies and bits can therefore be
 * compared exactly. Other tests cover reproducibility by seed, the offset in float and double,
 * refusal of oversized problems, and a malformed kernel source being recorded as the Context's
 * failure message.
 */
#include "gpu.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "gpu_device.hpp"
#include "gpu_model.hpp"

// LeakSanitizer reads this hook for its default suppressions; the list comes from the test helper
// for driver allocations.
extern "C" const char* __lsan_default_suppressions() { return vn::test::driver_leak_suppressions(); }
// Static initialisation calls pin_driver_libraries before any test runs; the bool only exists to
// force that call.
static const bool drivers_pinned = (vn::test::pin_driver_libraries(), true);

namespace {

using vn::GpuSaOptions;
using vn::Qubo;

// Integer coefficients in [-3, 3] keep every energy exactly representable in float, so device and
// host sums agree. Terms may repeat or be diagonal, and n must be at least 1 because site spans
// 0..n-1.
Qubo random_integer_qubo(std::size_t n, std::size_t m, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<std::size_t> site(0, n - 1);
    std::uniform_int_distribution<int> coeff(-3, 3);
    Qubo q{n, {}, 0.0};
    for (std::size_t t = 0; t < m; ++t) q.terms.push_back({site(gen), site(gen), static_cast<double>(coeff(gen))});
    return q;
}

struct SaModelRun {
    std::vector<float> energies;
    std::vector<std::vector<std::uint32_t>> bits;
};

// Zero chain or sweep counts are raised to one. Each chain takes its generator from p.seeds[c],
// draws its start bits, computes fields and energy, then runs sweeps*n single steps.
SaModelRun model_sa(const Qubo& q, const GpuSaOptions& o) {
    const auto adj = vn::SparseAdj::from_qubo(q);
    const std::uint32_t chains = std::max(o.num_chains, 1u), sweeps = std::max(o.sweeps, 1u);
    const auto p = *vn::gpu::device_problem(adj, o.seed, chains);
    const auto n = static_cast<std::uint32_t>(adj.n);
    vn::test::KernelModel m{p, n};
    SaModelRun out;
    for (std::uint32_t c = 0; c < chains; ++c) {
        vn::test::Replica r;
        r.rng = p.seeds[c];
        // >> 31 keeps only the top bit, so each variable starts at 0 or 1. These draws advance
        // r.rng before any step, so their order matters for what follows.
        for (std::uint32_t i = 0; i < n; ++i) r.x.push_back(vn::gpu::xorshift32(r.rng) >> 31);
        m.fields(r);
        r.e = m.energy(r);
        for (std::uint32_t s = 0; s < sweeps * n; ++s) m.step(r);
        out.energies.push_back(r.e);
        out.bits.push_back(r.x);
    }
    return out;
}

TEST(GpuDeviceForm, ThreadSeedsFollowTheGoldenRatioHash) {
    const std::uint64_t seed = 12345;
    for (std::uint32_t t : {0u, 1u, 63u, 1000u}) {
        const std::uint64_t z = (seed + t) * 0x9E3779B97F4A7C15ull;
        // The expected value restates the hash: (seed + t) times the constant, high bits folded
        // down by z >> 33, truncated to 32 bits, and the low bit forced to 1 so a thread seed is
        // odd and never zero.
        EXPECT_EQ(vn::gpu::thread_seed(seed, t), (static_cast<std::uint32_t>(z ^ (z >> 33))) | 1u);
        EXPECT_EQ(vn::gpu::thread_seed(seed, t) & 1u, 1u);
    }
    EXPECT_EQ(vn::gpu::thread_seed(0, 0), 1u);  // z = 0: only the forced low bit
}

TEST(GpuDeviceForm, CompressedRowsKeepTermOrder) {
    // Terms (0,1) and (1,0) stay separate entries in both rows in term order; the diagonal term
    // goes only to diag. Rows come out as {1,1}, {0,0,2} and {1}, so the offsets are 0, 2, 5, 6
    // and each direction carries the full coefficient.
    Qubo q{3, {{0, 1, 2.0}, {2, 2, -1.5}, {1, 0, 3.0}, {1, 2, 0.1}}, 0.0};
    const auto p = *vn::gpu::device_problem(vn::SparseAdj::from_qubo(q), 7, 2);
    EXPECT_EQ(p.diag, (std::vector<float>{0.0f, 0.0f, -1.5f}));
    EXPECT_EQ(p.adj_offsets, (std::vector<std::uint32_t>{0, 2, 5, 6}));
    EXPECT_EQ(p.adj_neighbors, (std::vector<std::uint32_t>{1, 1, 0, 0, 2, 1}));
    EXPECT_EQ(p.adj_weights, (std::vector<float>{2.0f, 3.0f, 2.0f, 3.0f, 0.1f, 0.1f}));
    // One generator seed per chain.
    EXPECT_EQ(p.seeds.size(), 2u);
}

TEST(GpuDeviceForm, DiagonalOnlyProblemGetsOneZeroWord) {
    const auto p = *vn::gpu::device_problem(vn::SparseAdj::from_qubo(Qubo{2, {{0, 0, 1.0}}, 0.0}), 1, 1);
    EXPECT_EQ(p.adj_neighbors, std::vector<std::uint32_t>{0});
    EXPECT_EQ(p.adj_weights, std::vector<float>{0.0f});
    // With no off-diagonal terms every row is empty (offsets all 0), yet neighbours and weights
    // still hold one zero entry, so those arrays are never empty.
    EXPECT_EQ(p.adj_offsets, (std::vector<std::uint32_t>{0, 0, 0}));
}

TEST(GpuDeviceForm, Xorshift32ReplacesAZeroState) {
    std::uint32_t s = 0, t = 2463534242u;
    // A zero state must produce the same output as the fixed nonzero state in t, so a zero state
    // is replaced before shifting.
    EXPECT_EQ(vn::gpu::xorshift32(s), vn::gpu::xorshift32(t));
}

TEST(GpuSa, NoVariablesFailsBeforeAnyDevice) {
    // Options are {num_chains, sweeps, beta start, beta end, seed}, as at the huge-beta test.
    auto r = vn::solve_sa_gpu(Qubo{0, {}, 1.0}, {4, 4, 1.0f, 2.0f, 1});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "GPU SA requires at least one variable.");
}

// The kernel against its host model, at a beta where exp can only refuse.
TEST(GpuSa, MatchesHostModelAtHugeBeta) {
    // The cases include 70 and 65 chains, a single chain, seed 0 and a one-variable problem.
    for (auto [n, m, chains, sweeps, seed] : {std::tuple{12u, 30u, 70u, 5u, 3u}, std::tuple{5u, 8u, 1u, 3u, 0u},
                                              std::tuple{1u, 1u, 65u, 2u, 99u}}) {
        const Qubo q = random_integer_qubo(n, m, seed);
        // Both beta ends are 1e30, so the schedule is flat and an uphill move would need exp of a
        // vast negative number.
        const GpuSaOptions o{chains, sweeps, 1e30f, 1e30f, seed};
        auto r = vn::solve_sa_gpu(q, o);
        ASSERT_TRUE(r) << r.error();
        const auto model = model_sa(q, o);
        ASSERT_EQ(r->chain_energies.size(), chains);
        EXPECT_EQ(r->chain_energies, model.energies);
        // min_element returns the first minimum, so ties are expected to resolve to the
        // lowest-index chain.
        const auto best = std::min_element(model.energies.begin(), model.energies.end()) - model.energies.begin();
        EXPECT_EQ(r->best_energy, static_cast<double>(model.energies[best]));
        EXPECT_EQ(std::vector<std::uint32_t>(r->best_bits.begin(), r->best_bits.end()), model.bits[best]);
        // The reported energy is the exact energy of the reported bits here.
        EXPECT_EQ(r->best_energy, vn::SparseAdj::from_qubo(q).energy(r->best_bits));
        EXPECT_FALSE(r->adapter_name.empty());
        // The backend is expected to be Vulkan.
        EXPECT_EQ(r->backend_kind, "Vulkan");
    }
}

TEST(GpuSa, SameSeedSameResultOtherSeedOtherStarts) {
    const Qubo q = random_integer_qubo(20, 60, 5);
    // 32 chains, 10 sweeps, beta from 0.1 to 3.0, seed 42.
    const GpuSaOptions o{32, 10, 0.1f, 3.0f, 42};
    auto a = vn::solve_sa_gpu(q, o), b = vn::solve_sa_gpu(q, o);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->chain_energies, b->chain_energies);
    EXPECT_EQ(a->best_bits, b->best_bits);
    auto c = vn::solve_sa_gpu(q, {32, 10, 0.1f, 3.0f, 43});
    ASSERT_TRUE(c);
    // Only the seed differs from a, so different chain energies show that the seed reaches the
    // starting states.
    EXPECT_NE(a->chain_energies, c->chain_energies);
}

TEST(GpuSa, OffsetIsAddedInBothPrecisions) {
    // With one variable and no terms every state's energy is the offset. Float spacing near 1e8 is
    // 8, so the chains hold 100000000.0 while best_energy keeps the .5 in double.
    auto r = vn::solve_sa_gpu(Qubo{1, {}, 100000000.5}, {3, 1, 1.0f, 1.0f, 0});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->chain_energies, (std::vector<float>(3, 100000000.0f)));
    EXPECT_EQ(r->best_energy, 100000000.5);
    EXPECT_EQ(r->best_bits.size(), 1u);
}

TEST(GpuSa, ProblemAboveTheDefaultStorageLimitFails) {
    // 4 * 65535 * 600 bytes > 134217728: refused before any buffer exists.
    auto r = vn::solve_sa_gpu(Qubo{600, {}, 0.0}, {65535, 1, 1.0f, 1.0f, 0});
    ASSERT_FALSE(r);
    // Only a substring of the message is pinned.
    EXPECT_NE(r.error().find("exceeds the device limits"), std::string::npos) << r.error();
}

TEST(GpuSa, ApiErrorsEndTheCallWithAMessage) {
    auto ctx = vn::gpu::Context::open("velmora-gpu", vn::gpu::LimitsPolicy::WebGpuDefault);
    ASSERT_TRUE(ctx) << ctx.error();
    // The returned handle is never inspected; the error shows up only through the context's
    // failure().
    auto k = (*ctx)->kernel("broken", "fn main( {", "broken_pipeline", "main");
    ASSERT_TRUE((*ctx)->failure());
    EXPECT_NE((*ctx)->failure()->find("GPU interface error"), std::string::npos);
}

}  // namespace
