/*
 * Runs population annealing on the CPU. A population of Metropolis chains, each seeded from one
 * master generator, is swept at every inverse temperature of a geometric ladder. Between
 * temperatures the chains are reweighted by Boltzmann factors and resampled systematically.
 * Population holds the replicas, a second buffer for resampling, per-replica generators and
 * per-replica block bests, and run alternates reweight and block. Every master draw happens on the
 * calling thread in a fixed order, so results do not depend on the worker count.
 */
#include "pop_anneal.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ladder.hpp"
#include "pool.hpp"

namespace vn {

namespace {

// Replica generators come from the master: two steps, the first output kept.
std::uint64_t take_seed(Pcg64Fast& master) {
    const std::uint64_t x = master.next();
    master.next();
    return x;
}

class Population {
public:
    Population(const SparseAdj& adj, const PaOptions& opt)
        : adj_(adj), opt_(opt), master_(opt.seed), R_(std::max<std::size_t>(opt.population_size, 1)),
          weights_(R_), rngs_(R_), block_best_(R_) {
        pop_.reserve(R_);
        for (std::size_t k = 0; k < R_; ++k) {
            Pcg64Fast g(take_seed(master_));
            pop_.push_back(random_chain(adj, g));
        }
        // next_ starts as a full copy, so resampling assigns into chains whose vectors are already
        // sized.
        next_ = pop_;
        std::size_t first = 0;
        // Strict < keeps the lowest index among equal energies, and block uses the same rule when
        // it merges block bests.
        for (std::size_t k = 1; k < R_; ++k)
            if (pop_[k].energy < pop_[first].energy) first = k;
        best_bits_ = pop_[first].x;
        best_energy_ = pop_[first].energy;
    }

    PaResult run(const std::vector<double>& ladder) {
        std::vector<double> ess;
        ess.reserve(ladder.size());
        for (std::size_t j = 0; j < ladder.size(); ++j) {
            // The first temperature has nothing to reweight from, so its ESS is the full
            // population R_.
            ess.push_back(j == 0 ? static_cast<double>(R_) : reweight(ladder[j] - ladder[j - 1]));
            block(ladder[j]);
        }
        return {best_bits_, best_energy_, ladder.back(), std::move(ess)};
    }

private:
    // Boltzmann weights relative to the lowest energy, then systematic
    // resampling when their sum is usable; returns the effective sample size.
    double reweight(double dbeta) {
        double emin = std::numeric_limits<double>::infinity();
        for (const Chain& c : pop_)
            if (c.energy < emin) emin = c.energy;  // NaN never compares below
        // With energies {0, 1} and dbeta = ln 2, the weights are {1, 0.5}, so W = 1.5, Q = 1.25
        // and the ESS is 2.25 / 1.25 = 1.8.
        double W = -0.0, Q = -0.0;
        for (std::size_t i = 0; i < R_; ++i) {
            weights_[i] = std::exp((pop_[i].energy - emin) * (-dbeta));
            W += weights_[i];
            Q += weights_[i] * weights_[i];
        }
        const double ess = W > 0.0 ? W * W / Q : 0.0;
        // A zero, NaN or infinite total skips resampling and keeps the population as it is.
        if (W > 0.0 && std::isfinite(W)) resample(W);
        return ess;
    }

    // One uniform offset; pointers k/R + U/R of the total weight, walked by a
    // cursor that never moves back.
    void resample(double W) {
        const double R = static_cast<double>(R_);
        const double U = master_.unit();
        std::size_t i = 0;
        double c = 0.0;
        for (std::size_t k = 0; k < R_; ++k) {
            const double u = (static_cast<double>(k) * (1.0 / R) + U / R) * W;
            while (i < R_ - 1 && c + weights_[i] < u) c += weights_[i++];
            next_[k] = pop_[i];  // copy-assignment reuses next_'s buffers
        }
        pop_.swap(next_);
    }

    void block(double beta) {
        // Fresh generators are drawn each block, in replica order on this thread, after the
        // resampling offset. This fixes the master's sequence whatever the scheduling.
        for (std::size_t k = 0; k < R_; ++k) rngs_[k] = Pcg64Fast(take_seed(master_) + k);
        const std::size_t M = std::max<std::size_t>(opt_.mcmc_sweeps_per_step, 1);
        for_each_index(R_, opt_.parallel,
                       [&](std::size_t k) { sweep_one(adj_, pop_[k], rngs_[k], M, beta, block_best_[k]); });
        for (std::size_t k = 0; k < R_; ++k)
            if (block_best_[k].energy < best_energy_) {
                best_energy_ = block_best_[k].energy;
                best_bits_ = block_best_[k].bits;
            }
    }

    const SparseAdj& adj_;
    const PaOptions& opt_;
    Pcg64Fast master_;
    std::size_t R_;
    std::vector<Chain> pop_, next_;
    std::vector<double> weights_;
    std::vector<Pcg64Fast> rngs_;
    std::vector<BlockBest> block_best_;
    Bits best_bits_;
    double best_energy_ = 0.0;
};

}  // namespace

void sweep_one(const SparseAdj& adj, Chain& replica, Pcg64Fast& rng, std::size_t sweeps, double beta,
               BlockBest& best) {
    metropolis_block(adj, replica, rng, beta, sweeps, best);
}

std::expected<PaResult, std::string> solve_pa(const Qubo& q, const PaOptions& opt) {
    if (auto fault = ladder_fault(opt.beta_min, opt.beta_max, opt.num_beta_steps)) return std::unexpected(*fault);
    const SparseAdj adj = SparseAdj::from_qubo(q);
    const std::vector<double> ladder = geometric_ladder(opt.beta_min, opt.beta_max, opt.num_beta_steps);
    // Population keeps references to adj and opt, and both outlive the call to run.
    return Population(adj, opt).run(ladder);
}

}  // namespace vn
