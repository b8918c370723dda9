/*
 * Runs simulated annealing of a QUBO on a WebGPU device. device_problem converts the host
 * adjacency into the 32-bit float and word arrays the shader reads, with one seed per chain.
 * solve_sa_gpu checks sizes against the device limits, uploads the arrays and runs one dispatch.
 * It then reads the bits and per-chain energies back through mappable buffers and keeps the
 * lowest-energy chain. The QUBO offset is never sent to the device; it is added on the host.
 */
#include "gpu.hpp"

#include <algorithm>
#include <limits>

#include "gpu_device.hpp"
#include "wgsl_qubo_fields.hpp"
#include "wgsl_sa.hpp"

namespace vn {
namespace gpu {

std::uint32_t thread_seed(std::uint64_t seed, std::uint32_t t) {
    // The product wraps modulo 2^64, and the xor folds the high half into the low 32 bits kept by
    // the cast.
    const std::uint64_t z = (seed + t) * 0x9E3779B97F4A7C15ull;
    // Setting the low bit makes every seed odd, so no chain starts from a zero seed.
    return static_cast<std::uint32_t>(z ^ (z >> 33)) | 1u;
}

std::expected<DeviceProblem, std::string> device_problem(const SparseAdj& a, std::uint64_t seed,
                                                         std::uint32_t threads) {
    constexpr std::uint64_t word_max = std::numeric_limits<std::uint32_t>::max();
    // n must stay below 2^32 − 1 so that all n + 1 offsets, each at most nbr.size(), fit in 32-bit
    // words.
    if (a.n >= word_max || a.nbr.size() > word_max)
        return std::unexpected(std::string("problem exceeds the device limits: more than 2^32 - 1 variables or adjacency entries"));
    DeviceProblem p;
    p.diag.reserve(a.n);
    for (double v : a.linear) p.diag.push_back(static_cast<float>(v));
    p.adj_offsets.reserve(a.n + 1);
    for (std::size_t v : a.off) p.adj_offsets.push_back(static_cast<std::uint32_t>(v));
    p.adj_neighbors.assign(a.nbr.begin(), a.nbr.end());
    for (double v : a.w) p.adj_weights.push_back(static_cast<float>(v));
    // Storage bindings may not be empty: one zero word stands for no entries.
    if (p.adj_neighbors.empty()) {
        p.adj_neighbors.push_back(0);
        p.adj_weights.push_back(0.0f);
    }
    // There is one seed per thread; solve_sa_gpu passes the chain count, so each chain gets its
    // own seed.
    p.seeds.resize(threads);
    for (std::uint32_t t = 0; t < threads; ++t) p.seeds[t] = thread_seed(seed, t);
    return p;
}

}  // namespace gpu

namespace {

struct SaParams {
    std::uint32_t n, num_sweeps, num_chains;
    float beta_start, beta_end;
    std::uint32_t pad;
};
// Six 4-byte fields make 24 bytes; the assertion guards the byte image copied into the uniform
// buffer against added padding.
static_assert(sizeof(SaParams) == 24);

template <class T>
std::span<const T> one(const T& v) {
    // The span views v itself and is valid only while v lives; buffer_with consumes it at once.
    return {&v, 1};
}

}  // namespace

std::expected<GpuSaResult, std::string> solve_sa_gpu(const Qubo& q, const GpuSaOptions& o) {
    using namespace gpu;
    const SparseAdj adj = SparseAdj::from_qubo(q);
    if (adj.n == 0) return std::unexpected(std::string("GPU SA requires at least one variable."));
    // Zero chains or zero sweeps are raised to one.
    const std::uint32_t chains = std::max(o.num_chains, 1u);
    const std::uint32_t sweeps = std::max(o.sweeps, 1u);
    auto problem = device_problem(adj, o.seed, chains);
    if (!problem) return std::unexpected(problem.error());
    const std::uint32_t n = static_cast<std::uint32_t>(adj.n);
    const SaParams params{n, sweeps, chains, o.beta_start, o.beta_end, 0};

    auto opened = Context::open("velmora-gpu", LimitsPolicy::WebGpuDefault);
    if (!opened) return std::unexpected(opened.error());
    Context& ctx = **opened;

    const std::uint64_t state_bytes = words_bytes(chains, n);
    const std::uint64_t chain_bytes = words_bytes(chains, 1);
    // All of the size and workgroup checks are evaluated before any buffer is created, and the
    // first failure in list order is returned.
    for (auto check : {ctx.check_storage("bits", state_bytes), ctx.check_storage("h", state_bytes),
                       ctx.check_storage("adj_neighbors", words_bytes(problem->adj_neighbors.size(), 1)),
                       ctx.check_storage("adj_offsets", words_bytes(n + 1ull, 1)),
                       ctx.check_storage("seeds", chain_bytes), ctx.check_workgroups(chains)})
        if (!check) return std::unexpected(check.error());

    const WGPUBufferUsage storage = WGPUBufferUsage_Storage;
    Buffer params_buf = ctx.buffer_with("params", one(params), WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
    Buffer diag = ctx.buffer_with<float>("diag", problem->diag, storage);
    Buffer offsets = ctx.buffer_with<std::uint32_t>("adj_offsets", problem->adj_offsets, storage);
    Buffer neighbors = ctx.buffer_with<std::uint32_t>("adj_neighbors", problem->adj_neighbors, storage);
    Buffer weights = ctx.buffer_with<float>("adj_weights", problem->adj_weights, storage);
    Buffer seeds = ctx.buffer_with<std::uint32_t>("seeds", problem->seeds, storage);
    Buffer bits = ctx.buffer("bits", state_bytes, storage | WGPUBufferUsage_CopySrc);
    Buffer fields = ctx.buffer("h", state_bytes, storage);
    Buffer energy = ctx.buffer("out_energy", chain_bytes, storage | WGPUBufferUsage_CopySrc);
    Buffer bits_read = ctx.buffer("bits_read", state_bytes, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
    Buffer energy_read = ctx.buffer("energy_read", chain_bytes, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
    // ctx.failure() is consulted once, after the whole group of buffer creations.
    if (auto f = ctx.failure()) return std::unexpected(*f);

    const std::string source = std::string(wgsl::qubo_fields) + wgsl::sa;
    Kernel kernel = ctx.kernel("sa_shader", source, "sa_pipeline", "sa_main");
    if (auto f = ctx.failure()) return std::unexpected(*f);
    auto group = ctx.bind_group("sa_bg", kernel,
                                {&params_buf, &diag, &offsets, &neighbors, &weights, &seeds, &bits, &fields, &energy});
    if (auto f = ctx.failure()) return std::unexpected(*f);

    Encoder enc = ctx.encoder("sa_encoder");
    // The copies are encoded after the dispatch in the same encoder, so they read its results.
    enc.dispatch("sa_pass", kernel, group.get(), Context::groups_for(chains));
    // Storage buffers cannot be mapped, so the bits and energies are copied into MapRead buffers
    // for reading back.
    enc.copy(bits, bits_read, state_bytes);
    enc.copy(energy, energy_read, chain_bytes);
    auto back = ctx.read_back(enc, {&bits_read, &energy_read});
    if (!back) return std::unexpected(back.error());

    // read_back returns the buffers in the order given: index 0 holds the bits and index 1 the
    // energies.
    const std::vector<float> energies = as_words<float>((*back)[1]);
    const std::vector<std::uint32_t> words = as_words<std::uint32_t>((*back)[0]);
    if (energies.empty()) return std::unexpected(std::string("no chains returned"));
    std::size_t best = 0;
    for (std::size_t c = 1; c < energies.size(); ++c)
        if (energies[c] < energies[best]) best = c;

    GpuSaResult r;
    r.best_energy = static_cast<double>(energies[best]) + q.offset;
    r.best_bits.resize(n);
    // The bits of chain c are the n words starting at c·n.
    for (std::uint32_t i = 0; i < n; ++i) r.best_bits[i] = static_cast<std::uint8_t>(words[best * n + i]);
    // Chain energies add the offset in float, while best_energy adds it in double, so the two may
    // differ in rounding.
    const float offset32 = static_cast<float>(q.offset);
    r.chain_energies.reserve(energies.size());
    for (float e : energies) r.chain_energies.push_back(e + offset32);
    r.adapter_name = ctx.adapter_name();
    r.backend_kind = ctx.backend_kind();
    return r;
}

}  // namespace vn
