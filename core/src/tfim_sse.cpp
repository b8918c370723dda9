#include "tfim_sse.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fault.hpp"

namespace vn {

namespace {

// Legs are signed 32-bit: four per slot.
constexpr std::uint64_t max_cutoff = std::numeric_limits<std::int32_t>::max() / 4;

bool is_site_op(std::uint32_t code, std::uint64_t N) { return code != 0 && code <= 2 * N; }

std::uint64_t site_of(std::uint32_t code, std::uint64_t N) { return code <= N ? code - 1 : code - N - 1; }

// Flip operator <-> constant site operator on the same site.
std::uint32_t switch_kind(std::uint32_t code, std::uint64_t N) {
    return static_cast<std::uint32_t>(code <= N ? code + N : code - N);
}

bool satisfied(const TfimBond& b, const std::vector<std::int8_t>& spins) {
    return b.J > 0 ? spins[b.i] != spins[b.j] : spins[b.i] == spins[b.j];
}

// Index of the first entry >= x in [lo, hi) (as std::lower_bound), without
// branches on the comparisons.
std::size_t search(const std::vector<double>& a, std::size_t lo, std::size_t hi, double x) {
    if (lo >= hi) return lo;
    const double* base = a.data() + lo;
    std::size_t len = hi - lo;
    while (len > 1) {
        const std::size_t half = len / 2;
        base = base[half - 1] < x ? base + half : base;
        len -= half;
    }
    return static_cast<std::size_t>(base - a.data()) + (*base < x);
}

double guide_scale(const std::vector<double>& cw) { return static_cast<double>(cw.size()) / cw.back(); }

// Chooses one diagonal operator in proportion to its weight and writes it
// into the empty slot `code`; an unsatisfied bond leaves the slot empty.
void insert_diagonal(State& s, const std::vector<std::int8_t>& spins, std::uint32_t& code) {
    const std::uint64_t N = s.n_sites;
    const double x = s.rng.unit() * s.total_weight;
    const auto& cw = s.cumulative_weights;
    const std::uint64_t k = first_at_least(cw, s.guide, x);
    if (k >= cw.size() || (k >= N && !satisfied(s.bonds[k - N], spins))) return;
    // Site k takes code k + N + 1; bond b = k − N takes b + 2N + 1, the same number.
    code = static_cast<std::uint32_t>(k + N + 1);
    ++s.n_ops;
}

// Removes and inserts diagonal operators along the string, propagating the
// spins through the flip operators.
void diagonal_update(State& s, double beta) {
    auto& spins = s.work.spins;
    spins.assign(s.spins.begin(), s.spins.end());
    const std::uint64_t N = s.n_sites;
    for (std::uint64_t p = 0; p < s.cutoff; ++p) {
        std::uint32_t& code = s.ops[p];
        if (code == 0) {
            const double r = beta * s.total_weight / static_cast<double>(s.cutoff - s.n_ops);
            if (r >= 1.0 || s.rng.unit() < r) insert_diagonal(s, spins, code);
        } else if (code <= N) {
            spins[code - 1] = static_cast<std::int8_t>(-spins[code - 1]);
        } else {
            const double r = static_cast<double>(s.cutoff - s.n_ops + 1) / (beta * s.total_weight);
            if (r >= 1.0 || r > s.rng.unit()) {
                code = 0;
                --s.n_ops;
            }
        }
    }
}

}  // namespace

std::vector<std::uint32_t> build_guide(const std::vector<double>& cw) {
    const std::size_t K = cw.size();
    if (K == 0 || K >= std::numeric_limits<std::uint32_t>::max() || !(cw.back() > 0.0) || !std::isfinite(cw.back()))
        return {};
    if (!std::is_sorted(cw.begin(), cw.end())) return {};
    const double W = cw.back();
    std::vector<std::uint32_t> guide(K);
    for (std::size_t g = 0; g < K; ++g)
        guide[g] = static_cast<std::uint32_t>(search(cw, 0, K, W * static_cast<double>(g) / static_cast<double>(K)));
    return guide;
}

std::size_t first_at_least(const std::vector<double>& cw, const std::vector<std::uint32_t>& guide, double x) {
    const std::size_t K = cw.size();
    if (!guide.empty()) {
        const double t = x * guide_scale(cw);
        if (t >= 0.0 && t < static_cast<double>(K)) {
            const auto g = static_cast<std::size_t>(t);
            const std::size_t lo = guide[g], hi = g + 1 < K ? std::min<std::size_t>(guide[g + 1] + 1, K) : K;
            const std::size_t k = search(cw, lo, hi, x);
            // In a non-decreasing table the first entry >= x is the one whose
            // predecessor is < x; rounding near a bucket edge falls through.
            if (k < K && cw[k] >= x && (k == 0 || cw[k - 1] < x)) return k;
        }
    }
    return search(cw, 0, K, x);
}

namespace {

void grow_cutoff(State& s) {
    const std::uint64_t target = 4 * s.n_ops / 3 + 4;
    if (s.cutoff >= target) return;
    s.ops.resize(target, 0);
    s.cutoff = target;
}

// Files every site operator under its site in position order, noting whether
// a bond operator on that site lies between it and the site's previous site
// operator.  One counting pass and one filling pass: O(L + N).  The filling
// pass also marks the sites touched by any operator for the free-spin step
// (later steps change kinds and spins, never which sites carry operators).
void group_site_ops(State& s) {
    auto& w = s.work;
    const std::uint64_t N = s.n_sites;
    w.site_start.assign(N + 1, 0);
    for (std::uint64_t p = 0; p < s.cutoff; ++p)
        if (is_site_op(s.ops[p], N)) ++w.site_start[site_of(s.ops[p], N) + 1];
    for (std::uint64_t e = 0; e < N; ++e) w.site_start[e + 1] += w.site_start[e];
    const std::uint32_t total = w.site_start[N];
    w.site_ops.resize(total);
    w.bond_between.resize(total);
    // `first` serves as the filling cursor and `last` as the bond-seen flag.
    w.first.assign(w.site_start.begin(), w.site_start.end() - 1);
    w.last.assign(N, 0);
    w.touched.assign(N, 0);
    for (std::uint64_t p = 0; p < s.cutoff; ++p) {
        const std::uint32_t code = s.ops[p];
        if (code == 0) continue;
        if (code <= 2 * N) {
            const std::uint64_t e = site_of(code, N);
            const auto slot = static_cast<std::uint32_t>(w.first[e]++);
            w.site_ops[slot] = static_cast<std::uint32_t>(p);
            w.bond_between[slot] = static_cast<std::uint8_t>(w.last[e]);
            w.last[e] = 0;
            w.touched[e] = 1;
        } else {
            const TfimBond& b = s.bonds[code - 2 * N - 1];
            w.last[b.i] = w.last[b.j] = 1;
            w.touched[b.i] = w.touched[b.j] = 1;
        }
    }
}

}  // namespace

void local_update(State& s) {
    group_site_ops(s);
    auto& w = s.work;
    const std::uint64_t N = s.n_sites;
    for (std::uint64_t e = 0; e < N; ++e) {
        for (std::uint32_t k = w.site_start[e] + 1; k < w.site_start[e + 1]; ++k) {
            if (w.bond_between[k] || !s.rng.low_bit()) continue;
            std::uint32_t& a = s.ops[w.site_ops[k - 1]];
            std::uint32_t& b = s.ops[w.site_ops[k]];
            a = switch_kind(a, N);
            b = switch_kind(b, N);
        }
    }
}

namespace {

// Links the legs of consecutive operators on each site, periodically in
// imaginary time.  A site operator uses legs 4p (below) and 4p+2 (above); a
// bond operator 4p, 4p+2 on site i and 4p+1, 4p+3 on site j.
void build_links(State& s) {
    auto& w = s.work;
    const std::uint64_t N = s.n_sites;
    w.links.assign(4 * s.cutoff, -1);
    w.first.assign(N, -1);
    w.last.assign(N, -1);
    auto attach = [&](std::uint64_t site, std::int32_t below, std::int32_t above) {
        if (w.last[site] >= 0) {
            w.links[w.last[site]] = below;
            w.links[below] = w.last[site];
        } else {
            w.first[site] = below;
        }
        w.last[site] = above;
    };
    for (std::uint64_t p = 0; p < s.cutoff; ++p) {
        const std::uint32_t code = s.ops[p];
        if (code == 0) continue;
        const auto leg = static_cast<std::int32_t>(4 * p);
        if (code <= 2 * N) {
            attach(site_of(code, N), leg, leg + 2);
        } else {
            const TfimBond& b = s.bonds[code - 2 * N - 1];
            attach(b.i, leg, leg + 2);
            attach(b.j, leg + 1, leg + 3);
        }
    }
    for (std::uint64_t e = 0; e < N; ++e) {
        if (w.first[e] < 0) continue;
        w.links[w.last[e]] = w.first[e];
        w.links[w.first[e]] = w.last[e];
    }
}

// Leg marks once a cluster has passed: links are no longer needed then.
constexpr std::int32_t kept = -2, flipped = -3;

// Grows one cluster from leg `v`, marking its legs.  It passes through bond
// operators (all four legs) but stops at site operators, whose legs 4p+1 and
// 4p+3 stay unused (−1), which tells the two kinds apart without reading the
// operator string.
void grow_cluster(State& s, std::int32_t v, std::int32_t mark) {
    auto& links = s.work.links;
    auto& stack = s.work.stack;
    auto visit = [&](std::int32_t leg) {
        const std::int32_t to = links[leg];
        links[leg] = mark;
        if (links[to] >= 0) stack.push_back(to);
    };
    stack.clear();
    stack.push_back(v);
    while (!stack.empty()) {
        const std::int32_t m = stack.back();
        stack.pop_back();
        if (links[m] < 0) continue;  // reached twice
        const std::int32_t base = m & ~3;
        if (links[base + 1] == -1) {
            visit(m);
            continue;
        }
        for (std::int32_t q = base; q < base + 4; ++q)
            if (links[q] >= 0) visit(q);
    }
}

// Clusters in order of their lowest leg, one random bit each.  A site whose
// first leg is flipped flips at time 0; a site operator with exactly one leg
// flipped changes kind.
void quantum_cluster_update(State& s) {
    build_links(s);
    auto& links = s.work.links;
    const std::uint64_t N = s.n_sites;
    for (std::uint64_t v = 0; v < 4 * s.cutoff; ++v)
        if (links[v] >= 0) grow_cluster(s, static_cast<std::int32_t>(v), s.rng.low_bit() ? flipped : kept);
    for (std::uint64_t e = 0; e < N; ++e)
        if (s.work.first[e] >= 0 && links[s.work.first[e]] == flipped) s.spins[e] = static_cast<std::int8_t>(-s.spins[e]);
    for (std::uint64_t p = 0; p < s.cutoff; ++p)
        if (is_site_op(s.ops[p], N) && (links[4 * p] == flipped) != (links[4 * p + 2] == flipped))
            s.ops[p] = switch_kind(s.ops[p], N);
}

std::uint32_t find_root(std::vector<std::uint32_t>& parent, std::uint32_t x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];  // path halving
        x = parent[x];
    }
    return x;
}

// Sites joined by bond operators flip together along the whole imaginary-time
// axis; operator codes stay as they are.
void classical_cluster_update(State& s) {
    auto& w = s.work;
    const std::uint64_t N = s.n_sites;
    w.parent.resize(N);
    for (std::uint64_t e = 0; e < N; ++e) w.parent[e] = static_cast<std::uint32_t>(e);
    for (std::uint64_t p = 0; p < s.cutoff; ++p) {
        const std::uint32_t code = s.ops[p];
        if (code <= 2 * N) continue;
        const TfimBond& b = s.bonds[code - 2 * N - 1];
        const std::uint32_t ri = find_root(w.parent, b.i), rj = find_root(w.parent, b.j);
        if (ri != rj) w.parent[ri] = rj;
    }
    w.root_bit.assign(N, -1);
    for (std::uint64_t e = 0; e < N; ++e) {
        const std::uint32_t r = find_root(w.parent, static_cast<std::uint32_t>(e));
        if (w.root_bit[r] < 0) w.root_bit[r] = s.rng.low_bit() ? 1 : 0;
        if (w.root_bit[r]) s.spins[e] = static_cast<std::int8_t>(-s.spins[e]);
    }
}

// Sites without operators are free: each flips with probability 1/2.
void free_spin_step(State& s) {
    const auto& touched = s.work.touched;  // filled by the local update
    for (std::uint64_t e = 0; e < s.n_sites; ++e)
        if (!touched[e] && s.rng.low_bit()) s.spins[e] = static_cast<std::int8_t>(-s.spins[e]);
}

}  // namespace

void sweep(State& s, bool adjust_cutoff, bool use_quantum_cluster, double beta) {
    diagonal_update(s, beta);
    if (adjust_cutoff) grow_cutoff(s);
    check(s.cutoff <= max_cutoff, "operator string too long for 32-bit leg indices");
    local_update(s);
    if (use_quantum_cluster) quantum_cluster_update(s);
    else classical_cluster_update(s);
    free_spin_step(s);
}

State make_tfim_state(std::uint64_t n_sites, const std::vector<TfimBond>& bonds, double h,
                      std::uint64_t initial_cutoff, std::uint64_t seed) {
    State s;
    s.bonds = bonds;
    s.rng = Pcg64(seed);
    s.n_sites = n_sites;
    s.h = h;
    s.spins.resize(n_sites);
    for (auto& spin : s.spins) spin = s.rng.low_bit() ? 1 : -1;
    s.cumulative_weights.reserve(n_sites + bonds.size());
    double acc = 0.0;
    for (std::uint64_t e = 0; e < n_sites; ++e) s.cumulative_weights.push_back(acc += h);
    for (const TfimBond& b : bonds) s.cumulative_weights.push_back(acc += 4.0 * std::abs(b.J));
    s.total_weight = s.cumulative_weights.empty() ? 0.0 : s.cumulative_weights.back();
    s.guide = build_guide(s.cumulative_weights);
    s.ops.assign(initial_cutoff, 0);
    s.cutoff = initial_cutoff;
    return s;
}

std::expected<void, std::string> check_tfim_bonds(std::uint64_t n_sites, const std::vector<TfimBond>& bonds) {
    if (2 * n_sites + bonds.size() >= std::numeric_limits<std::uint32_t>::max())
        return std::unexpected("too many sites and bonds for 32-bit operator codes");
    for (std::size_t k = 0; k < bonds.size(); ++k) {
        const TfimBond& b = bonds[k];
        if (b.i >= n_sites || b.j >= n_sites)
            return std::unexpected("bond " + std::to_string(k) + " [" + std::to_string(b.i) + ", " +
                                   std::to_string(b.j) + "] has a site index not below n_sites = " +
                                   std::to_string(n_sites));
    }
    return {};
}

namespace {

// Sums over measurements, and the scratch of one measurement.
struct TfimMeasurements {
    double sum_n = 0.0, sum_n2 = 0.0, sum_m2 = 0.0;
    std::vector<double> correlations;  // N·N, row-major
    std::vector<double> imag_time;     // per bin
    std::vector<double> outer;         // Σ over operators of s_k·s_l in one configuration
    std::vector<std::int8_t> spins;
};

// outer += count · s sᵀ; the entries stay integers, so adding a run of equal
// configurations at once is exact.
void add_outer(std::vector<double>& outer, const std::vector<std::int8_t>& s, std::uint64_t count) {
    const std::size_t N = s.size();
    const auto c = static_cast<double>(count);
    for (std::size_t k = 0; k < N; ++k)
        for (std::size_t l = 0; l < N; ++l) outer[k * N + l] += c * static_cast<double>(s[k] * s[l]);
}

// Σ_k s_k(0)·s_k(P_b)/N per bin, walking the flips once.
void add_imag_time(const State& s, TfimMeasurements& m) {
    const std::uint64_t N = s.n_sites, bins = m.imag_time.size();
    m.spins.assign(s.spins.begin(), s.spins.end());
    std::int64_t overlap = static_cast<std::int64_t>(N);
    std::uint64_t p = 0;
    for (std::uint64_t b = 0; b < bins; ++b) {
        const auto until = static_cast<std::uint64_t>(u128(b) * s.cutoff / bins);
        for (; p < until; ++p) {
            const std::uint32_t code = s.ops[p];
            if (code == 0 || code > N) continue;
            const std::uint64_t e = code - 1;
            overlap += m.spins[e] == s.spins[e] ? -2 : 2;
            m.spins[e] = static_cast<std::int8_t>(-m.spins[e]);
        }
        m.imag_time[b] += static_cast<double>(overlap) / static_cast<double>(N);
    }
}

// Magnetisation squared averaged over the operator positions, and the
// equal-time correlations likewise.
void measure(const State& s, const TfimSseOptions& o, TfimMeasurements& m) {
    const std::uint64_t N = s.n_sites;
    const auto Nd = static_cast<double>(N);
    const auto n = static_cast<double>(s.n_ops);
    m.sum_n += n;
    m.sum_n2 += n * n;

    m.spins.assign(s.spins.begin(), s.spins.end());
    std::int64_t M = 0;
    for (auto spin : m.spins) M += spin;
    if (o.compute_correlations) m.outer.assign(N * N, 0.0);

    double running = 0.0;
    std::uint64_t count = 0, run = 0;  // operators seen, operators since the last flip
    for (std::uint64_t p = 0; p < s.cutoff; ++p) {
        const std::uint32_t code = s.ops[p];
        if (code == 0) continue;
        ++count;
        if (code <= N) {
            if (o.compute_correlations && run) add_outer(m.outer, m.spins, run);
            run = 0;
            auto& spin = m.spins[code - 1];
            spin = static_cast<std::int8_t>(-spin);
            M += 2 * spin;
        }
        const double mag = static_cast<double>(M) / Nd;
        running += mag * mag;
        ++run;
    }

    double m2, weight;
    if (count > 0) {
        m2 = running / static_cast<double>(count);
        weight = 1.0 / static_cast<double>(count);
        if (o.compute_correlations && run) add_outer(m.outer, m.spins, run);
        if (o.compute_imag_time_correlations) add_imag_time(s, m);
    } else {
        const double mag = static_cast<double>(M) / Nd;
        m2 = mag * mag;
        weight = 1.0;
        if (o.compute_correlations) add_outer(m.outer, m.spins, 1);
    }
    if (o.compute_correlations)
        for (std::size_t k = 0; k < m.outer.size(); ++k) m.correlations[k] += m.outer[k] * weight;
    m.sum_m2 += m2;
}

}  // namespace

std::expected<TfimSseResult, std::string> solve_tfim_sse(std::uint64_t n_sites, const std::vector<TfimBond>& bonds,
                                                         const TfimSseOptions& o) {
    if (auto ok = check_tfim_bonds(n_sites, bonds); !ok) return std::unexpected(ok.error());
    // Rotating every spin by π about z maps σx to −σx and keeps σz: the field's
    // sign changes nothing measured here, and site operators need a weight ≥ 0.
    const double h = std::abs(o.h);
    State s = make_tfim_state(n_sites, bonds, h, o.initial_cutoff, o.seed);

    for (std::uint64_t k = 0; k < o.n_thermalize; ++k) sweep(s, true, o.use_quantum_cluster, o.beta);

    TfimMeasurements m;
    if (o.compute_correlations) m.correlations.assign(n_sites * n_sites, 0.0);
    if (o.compute_imag_time_correlations) m.imag_time.assign(o.n_tau_bins, 0.0);
    for (std::uint64_t k = 0; k < o.n_measure; ++k) {
        sweep(s, false, o.use_quantum_cluster, o.beta);
        measure(s, o, m);
    }

    const auto S = static_cast<double>(o.n_measure);
    const auto N = static_cast<double>(n_sites);
    double sum_abs_j = 0.0;
    for (const TfimBond& b : bonds) sum_abs_j += std::abs(b.J);

    TfimSseResult r;
    for (double& c : m.correlations) c /= S;
    for (double& c : m.imag_time) c /= S;
    r.mean_n = m.sum_n / S;
    r.var_n = m.sum_n2 / S - r.mean_n * r.mean_n;
    r.energy = (h * N + 2.0 * sum_abs_j) - r.mean_n / o.beta;
    r.energy_per_spin = r.energy / N;
    r.mean_m2 = m.sum_m2 / S;
    r.susceptibility = (o.beta * N) * r.mean_m2;
    r.specific_heat_per_spin = (r.var_n - r.mean_n) / N;
    r.final_cutoff = s.cutoff;
    r.total_sweeps = o.n_thermalize + o.n_measure;
    r.spin_correlations = std::move(m.correlations);
    r.imag_time_correlations = std::move(m.imag_time);
    return r;
}

}  // namespace vn
