// The single-spin-flip Metropolis step shared by the QUBO samplers
// (annealing chains, tempering replicas, population members).
//
// A chain keeps its bits, the local field of every variable and a running
// energy.  A sweep proposes n flips at uniformly drawn variables; downhill
// moves are taken without a draw, uphill ones with probability exp(-beta dE).
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "qubo.hpp"
#include "rng.hpp"

namespace vn {

// exp(x) for |x| < 700 to a relative error below 1e-8: x = (k + f) ln 2 with
// k whole and |f| <= 1/2, exp(f ln 2) by its Taylor series to degree 7
// (remainder below 8e-9), and 2^k put straight into the exponent bits.
inline double exp_bracket(double x) {
    const double t = x * 1.4426950408889634;                 // log2(e)
    const double k = (t + 0x1.8p52) - 0x1.8p52;              // t rounded to a whole number
    const double g = (t - k) * 0.6931471805599453;           // |g| <= 0.3466
    const double p = 1.0 + g * (1.0 + g * (1.0 / 2 + g * (1.0 / 6 + g * (1.0 / 24 + g * (1.0 / 120 +
                                                                                       g * (1.0 / 720 + g / 5040.0))))));
    const auto scale = std::bit_cast<double>(static_cast<std::uint64_t>(static_cast<std::int64_t>(k) + 1023) << 52);
    return p * scale;
}

// The uphill test u < exp(x), decided by the bracket whenever u is clearly
// on one side of it; the library exp settles the rare near ties, so the
// decision is always the library's own.  NaN x fails every comparison.
inline bool below_exp(double u, double x) {
    if (x > -700.0 && x < 700.0) {
        const double p = exp_bracket(x);
        if (u < p * (1.0 - 1e-6)) return true;
        if (u > p * (1.0 + 1e-6)) return false;
    }
    return u < std::exp(x);
}

struct Chain {
    Bits x;
    std::vector<double> h;  // h[k] = local field of variable k
    double energy = 0.0;
};

// A random start: n fair bits in variable order, then the fields and the
// energy of that assignment.
inline Chain random_chain(const SparseAdj& a, Pcg64Fast& g) {
    Chain c;
    c.x.resize(a.n);
    for (std::size_t k = 0; k < a.n; ++k) c.x[k] = g.bit() ? 1 : 0;
    c.h.resize(a.n);
    for (std::size_t k = 0; k < a.n; ++k) c.h[k] = a.local_field(c.x, k);
    c.energy = a.energy(c.x);
    return c;
}

// The lowest state a chain reached within a block of sweeps.
struct BlockBest {
    Bits bits;
    double energy = std::numeric_limits<double>::infinity();
};

// Records the lowest state reached during a block.  The bits are copied
// lazily, only when the chain is about to leave a state that is the block's
// best so far, so a descent of many improving flips costs one copy.
class BestTracker {
public:
    BestTracker(const Chain& c, BlockBest& best) : best_(best) {
        best_.energy = c.energy;
        pending_ = true;  // the starting state is the best until beaten
    }
    // Called with the energy the chain will have after an accepted flip,
    // before the flip is applied to `c`.
    void before_flip(const Chain& c, double new_energy) {
        if (new_energy < best_.energy) {
            best_.energy = new_energy;
            pending_ = true;
        } else if (pending_) {
            best_.bits.assign(c.x.begin(), c.x.end());
            pending_ = false;
        }
    }
    void finish(const Chain& c) {
        if (pending_) best_.bits.assign(c.x.begin(), c.x.end());
    }

private:
    BlockBest& best_;
    bool pending_ = false;
};

struct NoTracker {
    void before_flip(const Chain&, double) {}
};

// One random-scan sweep of n proposals at inverse temperature beta.
template <class Tracker>
inline void metropolis_sweep(const SparseAdj& a, Chain& c, Pcg64Fast& g, double beta, Tracker& track) {
    const std::size_t n = a.n;
    std::uint8_t* x = c.x.data();
    double* h = c.h.data();
    const std::size_t* off = a.off.data();
    const std::uint32_t* nbr = a.nbr.data();
    const double* w = a.w.data();
    double energy = c.energy;  // kept in a register: the field writes cannot alias it
    for (std::size_t step = 0; step < n; ++step) {
        const std::size_t k = g.index(n);
        const double sigma = x[k] ? -1.0 : 1.0;
        const double dE = h[k] * sigma;
        // NaN fails both tests, so it is never taken (after one draw).
        if (!(dE <= 0.0) && !below_exp(g.unit(), dE * (-beta))) continue;
        track.before_flip(c, energy + dE);
        x[k] ^= 1;
        energy = energy + dE;
        for (std::size_t e = off[k]; e < off[k + 1]; ++e) h[nbr[e]] = w[e] * sigma + h[nbr[e]];
    }
    c.energy = energy;
}

// `sweeps` sweeps at one beta, recording the block's lowest state.
inline void metropolis_block(const SparseAdj& a, Chain& c, Pcg64Fast& g, double beta, std::size_t sweeps,
                             BlockBest& best) {
    BestTracker track(c, best);
    if (a.n > 0)
        for (std::size_t s = 0; s < sweeps; ++s) metropolis_sweep(a, c, g, beta, track);
    track.finish(c);
}

}  // namespace vn
