/*
 * Runs population annealing on the GPU. A geometric ladder of inverse temperatures is walked step
 * by step, and each step runs a Metropolis kernel over every replica. Between steps, the replicas'
 * energies are read back and turned into weights and an effective sample size on the host.
 * Systematic resampling then picks parent indices, and a gather kernel copies the chosen parents
 * into the other bits buffer. The host keeps the lowest per-replica best energy read back after
 * each Metropolis pass, together with its bits.
 */
#include "gpu_pa.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "gpu.hpp"
#include "gpu_device.hpp"
#include "wgsl_pa_gather.hpp"
#include "wgsl_pa_mcmc.hpp"
#include "wgsl_qubo_fields.hpp"

namespace vn {
namespace gpu_pa {

namespace {
// g^k by binary exponentiation, spelled out so that every build multiplies in
// the same order.
float integer_power(float g, std::uint32_t k) {
    // Example: for k = 5 (binary 101), r picks up g, b becomes g² and then g⁴, and r ends as g⁵.
    float r = 1.0f;
    for (float b = g; k; k >>= 1, b *= b)
        if (k & 1u) r *= b;
    return r;
}
}  // namespace

std::vector<float> ladder(float beta_min, float beta_max, std::uint32_t k) {
    // With one value or none, the ladder is just beta_max, so beta_min is not used.
    if (k <= 1) return {beta_max};
    // A common ratio makes the values geometric: beta_min 0.1, beta_max 10 and k = 3 give g = 10
    // and the betas 0.1, 1, 10.
    const float g = std::pow(beta_max / beta_min, 1.0f / static_cast<float>(k - 1));
    std::vector<float> betas(k);
    for (std::uint32_t i = 0; i < k; ++i) betas[i] = beta_min * integer_power(g, i);
    return betas;
}

// The two streams are derived from the same seed by different arithmetic, so the starting bits and
// the resampling draws differ.
Xorshift64 assignment_stream(std::uint64_t seed) { return {seed * 0xD2B74407B1CE6E93ull}; }
Xorshift64 resampling_stream(std::uint64_t seed) { return {seed * 0xBF58476D1CE4E5B9ull + 1}; }

std::vector<std::uint32_t> initial_bits(std::uint64_t seed, std::uint32_t p, std::uint32_t n) {
    Xorshift64 s = assignment_stream(seed);
    std::vector<std::uint32_t> bits(static_cast<std::size_t>(p) * n);
    // Each variable takes bit 31 of one 64-bit draw, and bits are laid out replica after replica,
    // n words each.
    for (auto& b : bits) b = static_cast<std::uint32_t>(s.next() >> 31) & 1u;
    return bits;
}

// Weights are exp(-(beta - beta_prev)·(e - e_min)); subtracting the smallest energy keeps the best
// replica at weight 1. Energies {0, 1} with a step of 1 give w = {1, 0.368} and a total of 1.368.
double reweight(std::span<const float> energies, float beta, float beta_prev, std::vector<double>& w) {
    float e_min = std::numeric_limits<float>::infinity();
    for (float e : energies)
        if (e < e_min) e_min = e;  // NaN never compares below
    const float step = beta - beta_prev;
    const double d = -static_cast<double>(step);
    double total = 0.0;
    w.resize(energies.size());
    for (std::size_t r = 0; r < energies.size(); ++r) {
        const float gap = energies[r] - e_min;
        w[r] = std::exp(d * static_cast<double>(gap));
        total += w[r];
    }
    return total;
}

double effective_sample_size(std::span<const double> w, double total) {
    // A total that is zero, negative or NaN gives 0.
    if (!(total > 0.0)) return 0.0;
    double squares = 0.0;
    for (double x : w) squares += x * x;
    // Example: w = {1, 0.368} gives 1.871 / 1.135 ≈ 1.65 of a possible 2.
    return total * total / squares;
}

void systematic_parents(std::span<const double> w, double total, double u, std::vector<std::uint32_t>& parents) {
    const std::size_t p = w.size();
    parents.resize(p);
    // With a total that is not usable, each replica becomes its own parent, so the population
    // stays as it is.
    if (!(total > 0.0 && std::isfinite(total))) {
        for (std::size_t j = 0; j < p; ++j) parents[j] = static_cast<std::uint32_t>(j);
        return;
    }
    const double step = total / static_cast<double>(p);
    // u is capped just below 1, so the offset stays inside the first stride.
    const double offset = std::min(u, 0.999999999) * step;
    std::size_t at = 0;
    double cum = w[0];
    for (std::size_t j = 0; j < p; ++j) {
        const double target = static_cast<double>(j) * step + offset;
        while (cum < target && at + 1 < p) cum += w[++at];
        parents[j] = static_cast<std::uint32_t>(at);
    }
}

}  // namespace gpu_pa

std::optional<std::string> gpu_pa_options_fault(const GpuPaOptions& o) {
    // A ladder of fewer than two values uses only beta_max, so nothing is checked.
    if (o.num_beta_steps < 2) return std::nullopt;
    if (!std::isfinite(o.beta_min) || !std::isfinite(o.beta_max))
        return "beta_min and beta_max must be finite when the ladder has two or more values";
    if (!(o.beta_min > 0.0f)) return "beta_min must be positive when the ladder has two or more values";
    if (o.beta_max < 0.0f) return "beta_max must not be negative when the ladder has two or more values";
    // Finite ends can still overflow between them, so every value the ladder would hold is
    // checked.
    for (float b : gpu_pa::ladder(o.beta_min, o.beta_max, o.num_beta_steps))
        if (!std::isfinite(b)) return "the ladder from beta_min to beta_max leaves the single-precision range";
    return std::nullopt;
}

namespace {

// This block is written whole into the uniform buffer; the static_assert holds it at six 4-byte
// words with no padding added by the compiler.
struct McmcParams {
    std::uint32_t n, population_size, mcmc_sweeps_per_step;
    float beta;
    std::uint32_t pad0, pad1;
};
static_assert(sizeof(McmcParams) == 24);

struct GatherParams {
    std::uint32_t n, population_size;
};

// Matches the ten storage bindings of the Metropolis bind group below; mcmc_params is the
// eleventh, and it is a uniform.
constexpr std::uint32_t kMcmcStorageBuffers = 10;

}  // namespace

std::expected<GpuPaResult, std::string> solve_pa_gpu(const Qubo& q, const GpuPaOptions& o) {
    using namespace gpu;
    using namespace gpu_pa;
    const SparseAdj adj = SparseAdj::from_qubo(q);
    if (adj.n == 0) return std::unexpected(std::string("GPU PA requires at least one variable."));
    // The options are validated before any device is opened, so a bad ladder fails without
    // touching the GPU.
    if (auto fault = gpu_pa_options_fault(o)) return std::unexpected(*fault);
    const std::uint32_t pop = std::max(o.population_size, 1u);
    const std::uint32_t steps = std::max(o.num_beta_steps, 1u);
    const std::uint32_t sweeps = std::max(o.mcmc_sweeps_per_step, 1u);
    const std::vector<float> betas = ladder(o.beta_min, o.beta_max, steps);
    // Prepares one generator seed for each replica.
    auto problem = device_problem(adj, o.seed, pop);
    if (!problem) return std::unexpected(problem.error());
    const std::uint32_t n = static_cast<std::uint32_t>(adj.n);
    const std::uint64_t state_bytes = words_bytes(pop, n);
    const std::uint64_t pop_bytes = words_bytes(pop, 1);

    auto opened = Context::open("velmora-gpu-pa", LimitsPolicy::Adapter);
    if (!opened) return std::unexpected(opened.error());
    Context& ctx = **opened;
    if (ctx.limits().maxStorageBuffersPerShaderStage < kMcmcStorageBuffers)
        return std::unexpected("problem exceeds the device limits: the Metropolis kernel binds " +
                               std::to_string(kMcmcStorageBuffers) + " storage buffers, the device allows " +
                               std::to_string(ctx.limits().maxStorageBuffersPerShaderStage));
    // Only the largest buffer of each size is checked: bits_b, h and block_best_bits share
    // state_bytes, the per-replica buffers share pop_bytes, adj_weights has the length of
    // adj_neighbors, and diag is smaller than adj_offsets.
    for (auto check : {ctx.check_storage("bits_a", state_bytes), ctx.check_storage("seeds", pop_bytes),
                       ctx.check_storage("adj_neighbors", words_bytes(problem->adj_neighbors.size(), 1)),
                       ctx.check_storage("adj_offsets", words_bytes(n + 1ull, 1)), ctx.check_workgroups(pop)})
        if (!check) return std::unexpected(check.error());
    const std::vector<std::uint32_t> start = initial_bits(o.seed, pop, n);

    const WGPUBufferUsage storage = WGPUBufferUsage_Storage;
    const WGPUBufferUsage readable = storage | WGPUBufferUsage_CopySrc;
    const WGPUBufferUsage staging = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    Buffer diag = ctx.buffer_with<float>("diag", problem->diag, storage);
    Buffer offsets = ctx.buffer_with<std::uint32_t>("adj_offsets", problem->adj_offsets, storage);
    Buffer neighbors = ctx.buffer_with<std::uint32_t>("adj_neighbors", problem->adj_neighbors, storage);
    Buffer weights = ctx.buffer_with<float>("adj_weights", problem->adj_weights, storage);
    Buffer seeds = ctx.buffer_with<std::uint32_t>("seeds", problem->seeds, storage);
    Buffer bits_a = ctx.buffer_with<std::uint32_t>("bits_a", start, readable);
    Buffer bits_b = ctx.buffer("bits_b", state_bytes, readable);
    Buffer fields = ctx.buffer("h", state_bytes, storage);
    Buffer energy = ctx.buffer("out_energy", pop_bytes, readable);
    Buffer block_energy = ctx.buffer("block_best_energy", pop_bytes, readable);
    Buffer block_bits = ctx.buffer("block_best_bits", state_bytes, readable);
    Buffer indices = ctx.buffer("indices", pop_bytes, storage | WGPUBufferUsage_CopyDst);
    Buffer staging_energy = ctx.buffer("staging_energy", pop_bytes, staging);
    Buffer staging_bits = ctx.buffer("staging_bits", state_bytes, staging);
    Buffer mcmc_params = ctx.buffer("mcmc_params", sizeof(McmcParams), WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
    const GatherParams gp{n, pop};
    Buffer gather_params = ctx.buffer_with("gather_params", std::span<const GatherParams>(&gp, 1), WGPUBufferUsage_Uniform);
    // One failure check covers every buffer creation above.
    if (auto f = ctx.failure()) return std::unexpected(*f);

    Kernel mcmc = ctx.kernel("pa_mcmc", std::string(wgsl::qubo_fields) + wgsl::pa_mcmc, "pa_mcmc_pipeline",
                             "pa_mcmc_main");
    Kernel gather = ctx.kernel("pa_gather", wgsl::pa_gather, "pa_gather_pipeline", "pa_gather_main");
    if (auto f = ctx.failure()) return std::unexpected(*f);

    // One thread for each replica, in groups of 64.
    const std::uint32_t groups = Context::groups_for(pop);
    Buffer* current = &bits_a;
    Buffer* other = &bits_b;
    float best_energy = std::numeric_limits<float>::infinity();
    std::vector<std::uint32_t> best_words;
    std::vector<double> w;
    std::vector<std::uint32_t> parents;
    Xorshift64 resampling = resampling_stream(o.seed);
    GpuPaResult r;
    // At step 0, beta_prev equals beta, so no reweighting is needed there.
    float beta_prev = betas[0];

    for (std::uint32_t k = 0; k < steps; ++k) {
        const float beta = betas[k];
        if (k == 0) {
            // The first step does no resampling, so its effective size is the whole population.
            r.ess.push_back(static_cast<double>(pop));
        } else {
            Encoder enc = ctx.encoder("readback_e");
            // Copies out_energy, the energies left by the previous step's Metropolis pass, so the
            // weights use the states that pass produced.
            enc.copy(energy, staging_energy, pop_bytes);
            auto back = ctx.read_back(enc, {&staging_energy});
            if (!back) return std::unexpected(back.error());
            const std::vector<float> energies = as_words<float>((*back)[0]);
            const double total = reweight(energies, beta, beta_prev, w);
            r.ess.push_back(effective_sample_size(w, total));
            // A 64-bit draw scaled by 2⁻⁶⁴ gives one uniform value in [0, 1) for the whole
            // resampling.
            const double u = static_cast<double>(resampling.next()) * 0x1p-64;
            systematic_parents(w, total, u, parents);

            // This queue write comes before the gather is submitted, so the gather reads this
            // step's parents.
            ctx.write(indices, parents.data(), parents.size() * sizeof(std::uint32_t));
            auto group = ctx.bind_group("gather_bg", gather, {&gather_params, &indices, current, other});
            Encoder genc = ctx.encoder("gather_enc");
            genc.dispatch("gather_pass", gather, group.get(), groups);
            if (auto s = ctx.submit(genc); !s) return std::unexpected(s.error());
            // After the swap, current is the buffer bound last to the gather, and that is the one
            // the Metropolis pass binds.
            std::swap(current, other);
        }

        // The bind group is rebuilt every step because current can change; the parameter write
        // reaches the queue before the submission that reads it.
        const McmcParams mp{n, pop, sweeps, beta, 0, 0};
        ctx.write(mcmc_params, &mp, sizeof mp);
        auto group = ctx.bind_group("mcmc_bg", mcmc,
                                    {&mcmc_params, &diag, &offsets, &neighbors, &weights, &seeds, current, &fields,
                                     &energy, &block_energy, &block_bits});
        Encoder enc = ctx.encoder("mcmc_enc");
        enc.dispatch("mcmc_pass", mcmc, group.get(), groups);
        enc.copy(block_energy, staging_energy, pop_bytes);
        enc.copy(block_bits, staging_bits, state_bytes);
        auto back = ctx.read_back(enc, {&staging_energy, &staging_bits});
        if (!back) return std::unexpected(back.error());
        const std::vector<float> block_best = as_words<float>((*back)[0]);
        for (std::uint32_t rep = 0; rep < pop; ++rep) {
            // Strict less-than keeps the earliest step and the lowest replica when energies tie.
            if (block_best[rep] < best_energy) {
                best_energy = block_best[rep];
                best_words.resize(n);
                // Replica rep's words start at byte rep·n·4 of the read-back bits.
                std::memcpy(best_words.data(), (*back)[1].data() + std::size_t{rep} * n * 4, std::size_t{n} * 4);
            }
        }
        beta_prev = beta;
    }

    // The device works without the constant offset, so it is added back here, in double precision.
    r.best_energy = static_cast<double>(best_energy) + q.offset;
    r.best_bits.assign(best_words.begin(), best_words.end());
    r.adapter_name = ctx.adapter_name();
    r.backend_kind = ctx.backend_kind();
    return r;
}

}  // namespace vn
