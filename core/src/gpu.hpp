// GPU simulated annealing, and what both GPU samplers share: the problem in
// single-precision compressed rows, the per-thread generator seeds and the
// device generator.
#pragma once

#include <cstdint>
#include <limits>
#include <expected>
#include <string>
#include <vector>

#include "qubo.hpp"

namespace vn {

struct GpuSaOptions {
    std::uint32_t num_chains = 0;  // 0 counts as 1
    std::uint32_t sweeps = 0;      // 0 counts as 1
    float beta_start = 0.0f;
    float beta_end = 0.0f;
    std::uint64_t seed = 0;
};

struct GpuSaResult {
    Bits best_bits;
    double best_energy = 0.0;
    std::vector<float> chain_energies;
    std::string adapter_name;
    std::string backend_kind;
};

// One chain per GPU thread, all in one dispatch; the best final state wins,
// ties to the lowest chain.  Fails with a message (no variables, no adapter,
// device limits, errors of the GPU interface).
std::expected<GpuSaResult, std::string> solve_sa_gpu(const Qubo& q, const GpuSaOptions& o);

namespace gpu {

// Directory of the wgpu-native library as the host application finds it; tried
// first when the library is loaded on the first GPU call.
void set_library_dir(std::string dir);

// The problem as the kernels read it (little-endian 4-byte words).
struct DeviceProblem {
    std::vector<float> diag;                 // n
    std::vector<std::uint32_t> adj_offsets;  // n + 1
    std::vector<std::uint32_t> adj_neighbors;  // at least one word
    std::vector<float> adj_weights;          // as adj_neighbors
    std::vector<std::uint32_t> seeds;        // one per thread
};

// Odd initial generator state of thread t.
std::uint32_t thread_seed(std::uint64_t seed, std::uint32_t t);

// Fails when the problem does not fit 32-bit device indices.
std::expected<DeviceProblem, std::string> device_problem(const SparseAdj& a, std::uint64_t seed,
                                                         std::uint32_t threads);

// The device generator, for host-side models of the kernels.
inline std::uint32_t xorshift32(std::uint32_t& state) {
    std::uint32_t x = state == 0 ? 2463534242u : state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return x;
}

// 4·a·b bytes (a·b words), saturating: sizes past any device limit only
// need to fail the limit check.
inline std::uint64_t words_bytes(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 v = static_cast<unsigned __int128>(a) * b * 4u;
    return v > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                         : static_cast<std::uint64_t>(v);
}

}  // namespace gpu
}  // namespace vn
