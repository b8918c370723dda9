// Throughput of the GPU samplers in Metropolis attempts per second, on
// whatever adapter the machine offers (a software rasteriser here).
#include <chrono>
#include <cstdio>
#include <string>
#include <tuple>
#include <random>

#include "gpu.hpp"
#include "gpu_pa.hpp"

namespace {

// Coefficients are standard normal. The two ends of a coupling may coincide, which adds a second
// diagonal term. n*degree/2 couplings gives 768 for n = 256.
vn::Qubo sparse_qubo(std::size_t n, std::size_t degree, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<std::size_t> site(0, n - 1);
    std::normal_distribution<double> coeff;
    vn::Qubo q{n, {}, 0.0};
    for (std::size_t i = 0; i < n; ++i) q.terms.push_back({i, i, coeff(gen)});
    for (std::size_t t = 0; t < n * degree / 2; ++t) q.terms.push_back({site(gen), site(gen), coeff(gen)});
    return q;
}

// Wall-clock seconds of one call, from the steady clock.
template <class F>
double seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
    // Each tuple gives n, chains and sweeps, bound by structured bindings.
    for (auto [n, chains, sweeps] : {std::tuple{64u, 64u, 10u}, std::tuple{256u, 1024u, 100u}, std::tuple{1024u, 256u, 100u}}) {
        const vn::Qubo q = sparse_qubo(n, 6, 1);
        std::string adapter;
        const double t = seconds([&] {
            auto r = vn::solve_sa_gpu(q, {chains, sweeps, 0.1f, 3.0f, 1});
            // A failed solve still has its time printed, with an empty adapter name.
            if (!r) std::printf("GPU SA failed: %s\n", r.error().c_str());
            else adapter = r->adapter_name + " / " + r->backend_kind;
        });
        // n = 256, 1024 chains and 100 sweeps give 26,214,400 attempts.
        const double attempts = double(n) * chains * sweeps;
        std::printf("gpu sa  n=%-5u chains=%-5u sweeps=%-4u %8.3f s  %10.3g attempts/s  (%s)\n", n, chains, sweeps, t,
                    attempts / t, adapter.c_str());
    }
    for (auto [n, pop, steps, sweeps] : {std::tuple{256u, 1024u, 10u, 10u}, std::tuple{1024u, 256u, 10u, 10u}}) {
        const vn::Qubo q = sparse_qubo(n, 6, 2);
        const double t = seconds([&] {
            auto r = vn::solve_pa_gpu(q, {pop, steps, sweeps, 0.1f, 3.0f, 1});
            if (!r) std::printf("GPU PA failed: %s\n", r.error().c_str());
        });
        // n = 256, population 1024, 10 steps and 10 sweeps give 26,214,400 attempts.
        const double attempts = double(n) * pop * steps * sweeps;
        std::printf("gpu pa  n=%-5u pop=%-5u steps=%-3u sweeps=%-3u %8.3f s  %10.3g attempts/s\n", n, pop, steps,
                    sweeps, t, attempts / t);
    }
    return 0;
}
