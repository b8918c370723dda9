// GPU population annealing: replicas sweep on the device, one thread each;
// between temperatures the host reweights by energy and resamples
// systematically, and the device gathers the parents' bits.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qubo.hpp"

namespace vn {

struct GpuPaOptions {
    std::uint32_t population_size = 0;       // 0 counts as 1
    std::uint32_t num_beta_steps = 0;        // 0 counts as 1
    std::uint32_t mcmc_sweeps_per_step = 0;  // 0 counts as 1
    float beta_min = 0.0f;
    float beta_max = 0.0f;
    std::uint64_t seed = 0;
};

struct GpuPaResult {
    Bits best_bits;  // empty when no finite energy was ever reported
    double best_energy = 0.0;
    std::vector<double> ess;
    std::string adapter_name;
    std::string backend_kind;
};

// Why the options cannot give a finite ladder, if they cannot.
std::optional<std::string> gpu_pa_options_fault(const GpuPaOptions& o);

std::expected<GpuPaResult, std::string> solve_pa_gpu(const Qubo& q, const GpuPaOptions& o);

namespace gpu_pa {

// K inverse temperatures in single precision: beta_max alone for K = 1,
// otherwise geometric from beta_min to beta_max.
std::vector<float> ladder(float beta_min, float beta_max, std::uint32_t k);

// The host streams: xorshift64.
struct Xorshift64 {
    std::uint64_t s;
    std::uint64_t next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s;
    }
};
Xorshift64 assignment_stream(std::uint64_t seed);
Xorshift64 resampling_stream(std::uint64_t seed);

// P·n initial bits, replica by replica, as device words.
std::vector<std::uint32_t> initial_bits(std::uint64_t seed, std::uint32_t p, std::uint32_t n);

// Weights exp(-(beta - beta_prev)·(E_r - E_min)) into `w`; returns their sum.
double reweight(std::span<const float> energies, float beta, float beta_prev, std::vector<double>& w);

double effective_sample_size(std::span<const double> w, double total);

// Systematic resampling with offset u; identity when the total is not
// positive and finite.
void systematic_parents(std::span<const double> w, double total, double u, std::vector<std::uint32_t>& parents);

}  // namespace gpu_pa
}  // namespace vn
