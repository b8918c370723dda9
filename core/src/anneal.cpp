/*
 * Builds one sparse adjacency from the QUBO and runs the requested chains over it, each seeded
 * from the run seed and its index. The lowest final energy is kept. The chains share only the
 * const adjacency and options, so parallel_map may run them on the pool or serially.
 */
#include "anneal.hpp"

#include <algorithm>

#include "metropolis.hpp"
#include "pool.hpp"

namespace vn {

std::uint64_t chain_seed(std::uint64_t seed, std::uint64_t k) { return seed * 1000003ull + k; }

Sample one_chain(const SparseAdj& adj, const SaOptions& opt, std::uint64_t seed) {
    Pcg64Fast g(seed);
    // With no variables the sample is empty and its energy is the offset.
    if (adj.n == 0) return {{}, adj.offset};
    Chain c = random_chain(adj, g);
    // Zero sweeps counts as one.
    const std::size_t sweeps = std::max<std::size_t>(opt.sweeps, 1);
    const double span = opt.beta_end - opt.beta_start;
    NoTracker none;
    for (std::size_t s = 0; s < sweeps; ++s) {
        // Linear in s, stopping one step short of beta_end.
        const double beta = (static_cast<double>(s) / static_cast<double>(sweeps)) * span + opt.beta_start;
        metropolis_sweep(adj, c, g, beta, none);
    }
    return {std::move(c.x), c.energy};
}

SampleSet solve_sa(const Qubo& q, const SaOptions& opt) {
    const SparseAdj adj = SparseAdj::from_qubo(q);
    // Zero reads counts as one, so samples[0] always exists.
    const std::size_t reads = std::max<std::size_t>(opt.num_reads, 1);
    SampleSet out;
    out.samples = parallel_map<Sample>(reads, opt.parallel,
                                       [&](std::size_t k) { return one_chain(adj, opt, chain_seed(opt.seed, k)); });
    std::size_t best = 0;
    for (std::size_t k = 1; k < reads; ++k)
        if (out.samples[k].energy < out.samples[best].energy) best = k;
    out.best = out.samples[best];
    return out;
}

}  // namespace vn
