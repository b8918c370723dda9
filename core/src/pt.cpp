/*
 * Runs parallel tempering over a geometric beta ladder. solve_pt checks the ladder, builds the
 * adjacency once, runs num_runs independent Run objects, and keeps the first run with the lowest
 * best energy. Each Run holds one replica per ladder slot. run() alternates blocks of Metropolis
 * sweeps over all slots with exchange passes between neighbouring slots, and records the lowest
 * state of every block. Run keeps references to the adjacency, the ladder and the options, so
 * these must outlive it, as the locals of solve_pt do.
 */
#include "pt.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ladder.hpp"
#include "pool.hpp"

namespace vn {

namespace {

// Run bases are spread by the 64-bit golden-ratio constant.
constexpr std::uint64_t golden = 0x9E3779B97F4A7C15ull;

// One run: its replicas, the run best and the exchange counters.
class Run {
public:
    // Each slot's generator is seeded from the run base and the slot index, and draws that slot's
    // random start. The best starts at infinite energy, so the first block that reports a finite
    // energy replaces it.
    Run(const SparseAdj& adj, const std::vector<double>& ladder, const PtOptions& opt, std::uint64_t base)
        : adj_(adj), ladder_(ladder), opt_(opt), base_(base), attempts_(ladder.size() - 1, 0),
          accepts_(ladder.size() - 1, 0), block_best_(ladder.size()) {
        const std::size_t K = ladder.size();
        replicas_.reserve(K);
        for (std::size_t j = 0; j < K; ++j) {
            Pcg64Fast g(base * 1000003ull + j);
            Chain c = random_chain(adj, g);
            replicas_.push_back({std::move(c), g});
        }
        best_ = {Bits(adj.n, 0), std::numeric_limits<double>::infinity(), ladder.back()};
    }

    PtResult run() {
        const std::size_t K = ladder_.size();
        const std::size_t S = std::max<std::size_t>(opt_.sweeps, 1);
        const std::size_t I = std::max<std::size_t>(opt_.swap_interval, 1);
        // F counts finished sweeps, and each block is swap_interval long except possibly the last.
        // For example, 10 sweeps with interval 4 give blocks of 4, 4 and 2, each followed by an
        // exchange pass.
        for (std::size_t F = 0; F < S;) {
            const std::size_t L = std::min(S - F, I);
            for_each_index(K, opt_.parallel, [&](std::size_t j) {
                one_run(adj_, ladder_[j], replicas_[j], L, block_best_[j]);
            });
            for (std::size_t j = 0; j < K; ++j)
                if (block_best_[j].energy < best_.energy)
                    best_ = {block_best_[j].bits, block_best_[j].energy, ladder_[j]};
            // The exchange generator is reseeded for every block from the run base and the
            // finished sweep count F.
            if (K > 1) exchange(base_ * 0x9E3779B1ull + F);
            F += L;
        }
        return result();
    }

private:
    // Even pairs (0,1), (2,3), ... then odd pairs (1,2), (3,4), ...
    void exchange(std::uint64_t seed) {
        Pcg64Fast g(seed);
        const std::size_t K = ladder_.size();
        for (std::size_t j = 0; j + 1 < K; j += 2) try_swap(j, g);
        for (std::size_t j = 1; j + 1 < K; j += 2) try_swap(j, g);
    }

    void try_swap(std::size_t j, Pcg64Fast& g) {
        ++attempts_[j];
        // d is the log acceptance ratio. With betas 1 and 2, energy -5 in the hotter slot and -3
        // in the colder, d = 1·2 = 2, so the swap is always taken and the lower energy moves to
        // the colder slot. A NaN d fails both tests and is rejected.
        const double d =
            (ladder_[j + 1] - ladder_[j]) * (replicas_[j + 1].chain.energy - replicas_[j].chain.energy);
        if (!(d >= 0.0) && !(g.unit() < std::exp(d))) return;
        ++accepts_[j];
        std::swap(replicas_[j], replicas_[j + 1]);  // temperatures stay with the slots
    }

    PtResult result() const {
        PtResult r;
        for (std::size_t j = 0; j < replicas_.size(); ++j)
            r.samples.push_back({replicas_[j].chain.x, replicas_[j].chain.energy, ladder_[j]});
        r.best = best_;
        for (std::size_t p = 0; p < attempts_.size(); ++p)
            r.swap_acceptance.push_back(
                attempts_[p] ? static_cast<double>(accepts_[p]) / static_cast<double>(attempts_[p]) : 0.0);
        return r;
    }

    const SparseAdj& adj_;
    const std::vector<double>& ladder_;
    const PtOptions& opt_;
    std::uint64_t base_;
    std::vector<PtReplica> replicas_;
    std::vector<std::uint64_t> attempts_, accepts_;
    std::vector<BlockBest> block_best_;  // one slot per replica, reused by every block
    PtSample best_;
};

}  // namespace

void one_run(const SparseAdj& adj, double beta, PtReplica& replica, std::size_t sweeps, BlockBest& best) {
    metropolis_block(adj, replica.chain, replica.rng, beta, sweeps, best);
}

std::expected<PtResult, std::string> solve_pt(const Qubo& q, const PtOptions& opt) {
    const std::size_t K = std::max<std::size_t>(opt.num_replicas, 1);
    if (auto fault = ladder_fault(opt.beta_min, opt.beta_max, K)) return std::unexpected(*fault);
    const SparseAdj adj = SparseAdj::from_qubo(q);
    const std::vector<double> ladder = geometric_ladder(opt.beta_min, opt.beta_max, K);
    const std::size_t runs = std::max<std::size_t>(opt.num_runs, 1);

    PtResult kept;
    for (std::size_t e = 0; e < runs; ++e) {
        PtResult r = Run(adj, ladder, opt, opt.seed * golden + e).run();
        if (e == 0 || r.best.energy < kept.best.energy) kept = std::move(r);
    }
    return kept;
}

}  // namespace vn
