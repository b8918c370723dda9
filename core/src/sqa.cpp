/*
 * Runs simulated quantum annealing on the Ising form of a QUBO. solve_sqa converts the problem
 * once, builds the Γ schedule, runs n_restarts independent run_restart calls, and answers with the
 * restart whose best slice energy is lowest. Each restart owns one or more replicas, each a path
 * of M Trotter slices with cached slice energies. For every Γ it runs sweeps in which each replica
 * is swept, neighbouring replicas may exchange paths, and the lowest slice so far is kept.
 * Per-step diagnostics and final states are read from replica 0.
 */
#include "sqa.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include "fault.hpp"
#include "pool.hpp"

namespace vn {

namespace {

constexpr std::uint64_t restart_stride = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t exchange_salt = 0xBADC0FFEE0DDF00Dull;
constexpr double gamma_floor = 1e-8;
// Replica j runs at field multiplier 1.5^j, for example 2.25 for j = 2.
constexpr double replica_field_ratio = 1.5;
constexpr double inf = std::numeric_limits<double>::infinity();

// Square-and-multiply over the bits of e, so e = 5 multiplies r by base and by base^4.
double power_by_squaring(double base, std::uint64_t e) {
    double r = 1.0;
    for (; e; e >>= 1) {
        if (e & 1) r *= base;
        base *= base;
    }
    return r;
}

// M slices of n spins, slice-major, with the classical energy of each slice.
// The energies travel with the spins when two replicas exchange paths.
struct Path {
    std::vector<Spin> s;
    std::vector<double> energy;

    const Spin* slice(std::size_t k, std::size_t n) const { return s.data() + k * n; }
};

// One copy of the quantum system at the field multiplier m.  Its generator
// and counters stay with the replica; its path may be exchanged.
struct Replica {
    Pcg64 rng;
    double m = 1.0;
    Path path;
    // These counters are reset at the start of every schedule step, so the recorded acceptance
    // rate covers one step only.
    std::uint64_t accepted = 0;
    std::uint64_t attempted = 0;
    // Scratch of a sweep: which slices flipped a spin, and those slices listed.
    std::vector<std::uint8_t> flipped;
    std::vector<std::size_t> stale;
};

struct Geometry {
    std::size_t n, M;
};

// The energies of the listed slices, each summed exactly as
// IsingProblem::energy sums it; the slices advance together so that their
// sums overlap in the pipeline instead of waiting on one another.
void refresh_energies(const IsingProblem& p, Geometry g, std::span<const std::size_t> ks, Path& path) {
    const Spin* s = path.s.data();
    double* e = path.energy.data();
    for (std::size_t k : ks) e[k] = p.c;
    for (std::size_t i = 0; i < g.n; ++i)
        for (std::size_t k : ks) e[k] -= p.h[i] * s[k * g.n + i];
    for (const IsingProblem::Bond& b : p.upper)
        for (std::size_t k : ks) {
            const Spin* sk = s + k * g.n;
            e[k] -= sk[b.k] * (b.J * sk[b.i]);
        }
}

// A classical start state of the wrong length is ignored, and the path then starts random.
// Otherwise every slice copies it, with a byte equal to 1 becoming +1 and any other byte -1. stale
// starts out listing every slice, so all M energies are computed.
void start_path(const IsingProblem& p, const SqaOptions& o, Geometry g, Replica& r) {
    r.path.s.resize(g.M * g.n);
    r.path.energy.resize(g.M);
    r.flipped.resize(g.M);
    r.stale.resize(g.M);
    for (std::size_t k = 0; k < g.M; ++k) r.stale[k] = k;
    const auto& from = o.reverse_anneal_from;
    if (from && from->size() == g.n) {
        for (std::size_t k = 0; k < g.M; ++k)
            for (std::size_t i = 0; i < g.n; ++i) r.path.s[k * g.n + i] = (*from)[i] == 1 ? 1 : -1;
    } else {
        for (Spin& s : r.path.s) s = r.rng.low_bit() ? 1 : -1;
    }
    refresh_energies(p, g, r.stale, r.path);
}

// One sequential Metropolis sweep, slice by slice and site by site.  The
// flip of s_ik changes the action by the imaginary-time bond to both
// neighbouring slices plus the classical change 2·s·f shared over M slices;
// a single slice has no imaginary-time neighbour at all.
template <bool Coupled>
std::uint64_t sweep_path(const IsingProblem& p, Geometry g, double beta, double jp, Pcg64& replica_rng, Spin* s,
                         std::uint8_t* flipped) {
    // A local generator stays in registers: spin stores could alias the replica's.
    Pcg64 rng = replica_rng;
    const std::size_t n = g.n, M = g.M;
    const double Md = static_cast<double>(M);
    const double* h = p.h.data();
    const std::size_t* off = p.off.data();
    const std::uint32_t* nbr = p.nbr.data();
    const double* J = p.J.data();
    std::uint64_t accepted = 0;
    for (std::size_t k = 0; k < M; ++k) {
        Spin* cur = s + k * n;
        // The slices form a ring, so slice M-1 neighbours slice 0. With M = 2, up and down are the
        // same slice and its bond counts twice.
        const Spin* up = s + ((k + 1) % M) * n;
        const Spin* down = s + ((k + M - 1) % M) * n;
        const std::uint64_t before = accepted;
        for (std::size_t i = 0; i < n; ++i) {
            double f = h[i];
            // f already sees the flips made earlier in this slice.
            for (std::size_t e = off[i]; e < off[i + 1]; ++e) f += cur[nbr[e]] * J[e];
            const double two_s = 2.0 * cur[i];
            double dE = (f * two_s) / Md;
            // With s = +1, f = 0.5, M = 4, jp = 0.3 and both neighbours +1, dE = 0.25 + 1.2 =
            // 1.45, which is accepted with probability exp(-1.45·β).
            if constexpr (Coupled) dE = (two_s * jp) * static_cast<double>(up[i] + down[i]) + dE;
            // A NaN dE fails both tests, so that flip is skipped.
            if (!(dE <= 0.0) && !(std::exp(dE * -beta) > rng.unit())) continue;
            cur[i] = static_cast<Spin>(-cur[i]);
            ++accepted;
        }
        flipped[k] = accepted != before;
    }
    replica_rng = rng;
    return accepted;
}

void sweep_replica(const IsingProblem& p, Geometry g, double beta, double gamma, Replica& r) {
    const double jp = jperp(gamma, r.m, beta, g.M);
    r.attempted += g.M * g.n;
    Spin* s = r.path.s.data();
    r.accepted += g.M > 1 ? sweep_path<true>(p, g, beta, jp, r.rng, s, r.flipped.data())
                          : sweep_path<false>(p, g, beta, jp, r.rng, s, r.flipped.data());
    // A slice without a flip keeps its energy.
    r.stale.clear();
    for (std::size_t k = 0; k < g.M; ++k)
        if (r.flipped[k]) r.stale.push_back(k);
    refresh_energies(p, g, r.stale, r.path);
}

double mean_energy(const Path& path, std::size_t M) {
    double sum = 0.0;
    for (std::size_t k = 0; k < M; ++k) sum += path.energy[k];
    return sum / static_cast<double>(M);
}

struct ExchangeCounters {
    std::vector<std::uint64_t> accepted, attempted;
};

// Metropolis exchange of neighbouring replicas' paths, weighted by
// exp(-β·Ē/m): a swap that does not lower the joint weight is taken freely.
void exchange_pass(std::vector<Replica>& reps, std::size_t M, double beta, Pcg64& rng, ExchangeCounters& c) {
    // Pairs are visited in order, so a path swapped forward at j can move on again at j+1 within
    // the same pass. Only paths move, together with their energies; generators, multipliers and
    // counters stay with the replica.
    for (std::size_t j = 0; j + 1 < reps.size(); ++j) {
        ++c.attempted[j];
        // With m values 1 and 1.5 and mean energies -2 and -5, d = (1 - 0.667)·3 = 1 ≥ 0. The
        // lower-energy path therefore always moves to the weaker field.
        const double d = (1.0 / reps[j].m - 1.0 / reps[j + 1].m) *
                         (mean_energy(reps[j].path, M) - mean_energy(reps[j + 1].path, M));
        if (accept_exchange(d, beta, rng)) {
            std::swap(reps[j].path, reps[j + 1].path);
            ++c.accepted[j];
        }
    }
}

// The lowest slice of every replica; a slice replaces the best only when
// strictly lower.
void track_best(const std::vector<Replica>& reps, Geometry g, std::vector<Spin>& best, double& best_e) {
    if (g.M == 0) return;
    for (const Replica& r : reps) {
        const auto& e = r.path.energy;
        // min_element picks the first lowest slice, and the strict comparison keeps the earlier
        // replica on ties.
        const std::size_t k = static_cast<std::size_t>(std::min_element(e.begin(), e.end()) - e.begin());
        if (e[k] < best_e) {
            best_e = e[k];
            std::copy_n(r.path.slice(k, g.n), g.n, best.begin());
        }
    }
}

// The denominator is at least 1, so 0 attempts give 0 rather than a division by zero.
double ratio(std::uint64_t a, std::uint64_t b) {
    return static_cast<double>(a) / static_cast<double>(std::max<std::uint64_t>(b, 1));
}

// Records the mean and population variance of the slice energies, and the magnetisation averaged
// over all M·n spins. It also records kinks per spin: sites whose spin differs from the next slice
// around the ring. With M = 1 a slice is compared with itself, so there are no kinks.
void record_step(const Replica& r, Geometry g, SqaDiagnostics& d) {
    const std::size_t n = g.n, M = g.M;
    const double Md = static_cast<double>(M);
    double sum = 0.0, sum_sq = 0.0;
    for (std::size_t k = 0; k < M; ++k) {
        const double e = r.path.energy[k];
        sum += e;
        sum_sq += e * e;
    }
    const double mean = sum / Md;
    std::int64_t magnetisation = 0;
    for (Spin s : r.path.s) magnetisation += s;
    std::uint64_t kinks = 0;
    for (std::size_t k = 0; k < M; ++k) {
        const Spin* a = r.path.slice(k, n);
        const Spin* b = r.path.slice((k + 1) % M, n);
        for (std::size_t i = 0; i < n; ++i) kinks += a[i] != b[i];
    }
    d.mean_energy.push_back(mean);
    d.var_energy.push_back(sum_sq / Md - mean * mean);
    d.mean_magnetisation.push_back(static_cast<double>(magnetisation) / static_cast<double>(M * n));
    d.acceptance_rate.push_back(ratio(r.accepted, r.attempted));
    d.mean_kinks_per_spin.push_back(static_cast<double>(kinks) / static_cast<double>(n));
}

// C(d) = (1/n)·Σ_i (1/M)·Σ_k s_{i,k+d} s_{i,k}, for lags 0 … ⌊M/2⌋.
std::vector<double> imaginary_time_correlation(const Path& path, Geometry g) {
    const std::size_t n = g.n, M = g.M;
    const double inv_M = 1.0 / static_cast<double>(M), inv_n = 1.0 / static_cast<double>(n);
    // Lags past M/2 are skipped because on the ring C(d) equals C(M - d). C(0) is always 1.
    std::vector<double> c(M / 2 + 1);
    for (std::size_t d = 0; d < c.size(); ++d) {
        double total = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            std::int64_t same = 0;
            for (std::size_t k = 0; k < M; ++k) same += path.s[((k + d) % M) * n + i] * path.s[k * n + i];
            total += inv_M * static_cast<double>(same);
        }
        c[d] = inv_n * total;
    }
    return c;
}

Bits to_bits(const Spin* s, std::size_t n) {
    Bits b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = s[i] > 0 ? 1 : 0;
    return b;
}

// Restart r seeds replica j with seed + r·stride + j, and seeds its exchange generator from the
// same base. With exchange off there is a single replica at m = 1.
RestartOutcome run_restart(const IsingProblem& p, const SqaOptions& o, const std::vector<double>& schedule,
                           std::size_t r) {
    const Geometry g{p.n, o.n_trotter};
    const bool exchange = o.use_parallel_tempering && o.n_pt_replicas > 1;
    const std::size_t R = exchange ? o.n_pt_replicas : 1;
    const std::uint64_t base = o.seed + r * restart_stride;

    std::vector<Replica> reps(R);
    for (std::size_t j = 0; j < R; ++j) {
        reps[j].rng = Pcg64(base + j);
        reps[j].m = exchange ? power_by_squaring(replica_field_ratio, j) : 1.0;
        start_path(p, o, g, reps[j]);
    }

    RestartOutcome out;
    // best_spins starts as slice 0 of replica 0 at infinite energy. With an empty schedule or zero
    // sweeps per step, the outcome therefore keeps that slice and +inf.
    out.best_spins.assign(reps[0].path.s.begin(), reps[0].path.s.begin() + static_cast<std::ptrdiff_t>(g.n));
    out.best_energy = inf;
    ExchangeCounters xc{std::vector<std::uint64_t>(R - 1), std::vector<std::uint64_t>(R - 1)};
    Pcg64 xrng(base ^ exchange_salt);

    SqaDiagnostics& d = out.diagnostics;
    if (o.collect_diagnostics) {
        d.gamma_schedule = schedule;
        for (double gamma : schedule) d.jperp_schedule.push_back(jperp(gamma, 1.0, o.beta, g.M));
    }

    for (double gamma : schedule) {
        for (Replica& rep : reps) rep.accepted = rep.attempted = 0;
        if (o.n_sweeps_per_step > 0) out.total_sweeps += o.n_sweeps_per_step * R;
        for (std::size_t t = 0; t < o.n_sweeps_per_step; ++t) {
            for (Replica& rep : reps) sweep_replica(p, g, o.beta, gamma, rep);
            if (exchange) exchange_pass(reps, g.M, o.beta, xrng, xc);
            track_best(reps, g, out.best_spins, out.best_energy);
        }
        if (o.collect_diagnostics) record_step(reps[0], g, d);
    }

    if (o.collect_diagnostics) {
        if (exchange)
            for (std::size_t j = 0; j + 1 < R; ++j) d.pt_swap_rate.push_back(ratio(xc.accepted[j], xc.attempted[j]));
        d.final_imaginary_time_correlation = imaginary_time_correlation(reps[0].path, g);
    }
    for (std::size_t k = 0; k < g.M; ++k) out.final_trotter_states.push_back(to_bits(reps[0].path.slice(k, g.n), g.n));
    return out;
}

}  // namespace

// With x = (1 + s)/2, a linear weight a gives h -= a/2 and c += a/2. For a = 2 this gives h = -1
// and c = 1, so s = +1 scores 2 and s = -1 scores 0, matching x = 1 and x = 0.
IsingProblem IsingProblem::from_adj(const SparseAdj& a) {
    IsingProblem p;
    p.n = a.n;
    p.c = a.offset;
    p.h.assign(a.n, 0.0);
    for (std::size_t i = 0; i < a.n; ++i) {
        p.h[i] = p.h[i] - a.linear[i] * 0.5;
        p.c = p.c + a.linear[i] * 0.5;
    }

    // Each QUBO pair once, from its smaller end, in adjacency order.
    for (std::size_t i = 0; i < a.n; ++i)
        for (std::size_t e = a.begin(i); e < a.end(i); ++e)
            if (i < a.nbr[e]) p.upper.push_back({static_cast<std::uint32_t>(i), a.nbr[e], a.w[e] * -0.25});

    // Coupling lists in the order of the appends: count, then fill.
    p.off.assign(a.n + 1, 0);
    for (const Bond& b : p.upper) {
        ++p.off[b.i + 1];
        ++p.off[b.k + 1];
    }
    for (std::size_t k = 0; k < a.n; ++k) p.off[k + 1] += p.off[k];
    p.nbr.resize(p.off[a.n]);
    p.J.resize(p.off[a.n]);
    std::vector<std::size_t> fill(p.off.begin(), p.off.end() - 1);
    // Each bond J = -w/4 also adds J to both end fields and w/4 to c, which completes w·x_i·x_k =
    // (w/4)(1 + s_i + s_k + s_i·s_k). Repeated adjacency entries for one pair become separate
    // bonds.
    for (const Bond& b : p.upper) {
        p.h[b.i] = p.h[b.i] + b.J;
        p.h[b.k] = p.h[b.k] + b.J;
        p.nbr[fill[b.i]] = b.k;
        p.J[fill[b.i]++] = b.J;
        p.nbr[fill[b.k]] = b.i;
        p.J[fill[b.k]++] = b.J;
        p.c = p.c - b.J;  // w/4, exactly
    }
    return p;
}

double IsingProblem::energy(std::span<const Spin> s) const {
    double e = c;
    for (std::size_t i = 0; i < n; ++i) e -= h[i] * s[i];
    for (const Bond& b : upper) e -= s[b.k] * (b.J * s[b.i]);
    return e;
}

// Produces exactly T values. The forward schedule is g0·(G/g0)^(k/(T-1)) for k = 0..T-1. For
// example, g0 = 2, G = 0.5, T = 3 give 2, 1, 0.5, and T = 1 gives g0 alone.
std::vector<double> gamma_schedule(const SqaOptions& o) {
    const std::size_t T = o.n_anneal_steps;
    const double G = std::max(o.gamma_end, gamma_floor);
    const double g0 = o.gamma_start;
    std::vector<double> g;
    if (T == 0) return g;
    g.reserve(T);
    auto run = [&](std::size_t from, std::size_t to, double step, double base) {
        for (std::size_t k = from; k <= to; ++k) g.push_back(std::exp(static_cast<double>(k) * step) * base);
    };
    if (!o.reverse_anneal_from) {
        run(0, T - 1, std::log(G / g0) / static_cast<double>(std::max<std::size_t>(T - 1, 1)), g0);
        return g;
    }
    // The reverse schedule takes T/2 steps rising from just above G to g0, then the remaining
    // steps falling back to G. T = 4 with g0 = 2 and G = 0.5 gives 1, 2, 1, 0.5, and T = 1 gives G
    // alone.
    const std::size_t up = T / 2, down = T - up;
    if (up > 0) run(1, up, std::log(g0 / G) / static_cast<double>(up), G);
    run(1, down, std::log(G / g0) / static_cast<double>(std::max<std::size_t>(down, 1)), g0);
    return g;
}

bool accept_exchange(double d, double beta, Pcg64& rng) { return d >= 0.0 || std::exp(d * beta) > rng.unit(); }

// Computes J⊥ = -ln(tanh(mΓβ/M))/(2β), which is positive for positive arguments and weaker as the
// field grows. Γ = 1, m = 1, β = 2, M = 4 give tanh 0.5 ≈ 0.462 and J⊥ ≈ 0.193. A non-positive
// tanh returns a fixed large coupling.
double jperp(double gamma, double m, double beta, std::size_t M) {
    const double t = std::tanh(((m * gamma) * beta) / static_cast<double>(M));
    return t <= 0.0 ? 1e9 : -0.5 * std::log(t) / beta;
}

SqaResult solve_sqa(const Qubo& q, const SqaOptions& o, bool parallel) {
    check(o.n_restarts >= 1, "SQA needs at least one restart: n_restarts must be at least 1");
    check(o.n_trotter >= 1 || q.n == 0, "SQA needs Trotter slices: n_trotter must be at least 1 when n > 0");
    // Each path holds n_trotter·n spins; a product beyond size_t throws bad_alloc before anything
    // is allocated.
    if (q.n > 0 && o.n_trotter > std::numeric_limits<std::size_t>::max() / q.n) throw std::bad_alloc();

    const IsingProblem p = IsingProblem::from_adj(SparseAdj::from_qubo(q));
    const std::vector<double> schedule = gamma_schedule(o);
    std::vector<RestartOutcome> outcomes = parallel_map<RestartOutcome>(
        o.n_restarts, parallel, [&](std::size_t r) { return run_restart(p, o, schedule, r); });

    // The strict comparison keeps the earliest restart on ties. total_sweeps sums every restart,
    // while states and diagnostics come from the chosen restart only.
    std::size_t chosen = 0;
    std::uint64_t total = 0;
    for (std::size_t r = 0; r < outcomes.size(); ++r) {
        total += outcomes[r].total_sweeps;
        if (outcomes[r].best_energy < outcomes[chosen].best_energy) chosen = r;
    }
    RestartOutcome& best = outcomes[chosen];
    SqaResult res;
    res.best_bits = to_bits(best.best_spins.data(), p.n);
    res.best_energy = best.best_energy;
    res.final_trotter_states = std::move(best.final_trotter_states);
    res.total_sweeps = total;
    if (o.collect_diagnostics) res.diagnostics = std::move(best.diagnostics);
    res.seed_used = o.seed;
    return res;
}

}  // namespace vn
