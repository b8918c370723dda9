#include "heisenberg_sse.hpp"

#include <limits>

#include "fault.hpp"

namespace vn {

namespace {

// Legs are signed 32-bit: four per slot.
constexpr std::uint64_t max_cutoff = std::numeric_limits<std::int32_t>::max() / 4;

const HeisenbergBond& bond_of(const SseState& s, std::uint32_t code) { return s.bonds[(code >> 1) - 1]; }

void negate(std::int8_t& spin) { spin = static_cast<std::int8_t>(-spin); }

// Off-diagonal operators propagate the spins; diagonal ones may leave; an
// empty slot draws a bond and may take its diagonal operator when the bond's
// spins are antiparallel.
void diagonal_update(SseState& s, double beta) {
    auto& spins = s.work_spins;
    spins.assign(s.spins.begin(), s.spins.end());
    const auto Nb = static_cast<double>(s.n_bonds);
    for (std::uint64_t p = 0; p < s.cutoff; ++p) {
        std::uint32_t& code = s.ops[p];
        if (code == 0) {
            const std::uint64_t b = s.rng.index(s.n_bonds);
            const auto [i, j] = s.bonds[b];
            if (spins[i] == spins[j]) continue;
            const double r = beta * Nb * 0.5 / static_cast<double>(s.cutoff - s.n_ops);
            if (r >= 1.0 || r > s.rng.unit()) {
                code = static_cast<std::uint32_t>(2 * (b + 1));
                ++s.n_ops;
            }
        } else if (code & 1u) {
            const auto [i, j] = bond_of(s, code);
            negate(spins[i]);
            negate(spins[j]);
        } else {
            const double r = 2.0 * static_cast<double>(s.cutoff - s.n_ops + 1) / (beta * Nb);
            if (r >= 1.0 || r > s.rng.unit()) {
                code = 0;
                --s.n_ops;
            }
        }
    }
}

void grow_cutoff(SseState& s) {
    const std::uint64_t target = 4 * s.n_ops / 3 + 4;
    if (s.cutoff >= target) return;
    s.ops.resize(target, 0);
    s.links.resize(4 * target, -1);
    s.cutoff = target;
}

void link(SseState& s, std::int32_t a, std::int32_t b) {
    s.links[a] = b;
    s.links[b] = a;
}

// Legs 4p, 4p+1 below (sites i, j) and 4p+2, 4p+3 above; consecutive
// operators on a site are linked, the last to the first across the periodic
// boundary.
void build_links(SseState& s) {
    s.links.assign(4 * s.cutoff, -1);
    s.first.assign(s.n_sites, -1);
    s.last.assign(s.n_sites, -1);
    auto attach = [&](std::uint64_t site, std::int32_t below, std::int32_t above) {
        if (s.last[site] >= 0) link(s, s.last[site], below);
        else s.first[site] = below;
        s.last[site] = above;
    };
    for (std::uint64_t p = 0; p < s.cutoff; ++p) {
        const std::uint32_t code = s.ops[p];
        if (code == 0) continue;
        const auto [i, j] = bond_of(s, code);
        const auto leg = static_cast<std::int32_t>(4 * p);
        attach(i, leg, leg + 2);
        attach(j, leg + 1, leg + 3);
    }
    for (std::uint64_t e = 0; e < s.n_sites; ++e)
        if (s.first[e] >= 0) link(s, s.last[e], s.first[e]);
}

// Every loop is flipped with probability 1/2.  A loop enters an operator at
// one leg and leaves by the other leg on the same side (m XOR 1).  Visited
// links take the loop's mark: −2 flipped, −1 kept.
void trace_loops(SseState& s) {
    const std::uint64_t legs = 4 * s.cutoff;
    for (std::uint64_t v = 0; v < legs; v += 2) {
        if (s.links[v] < 0) continue;
        const std::int32_t mark = s.rng.low_bit() ? -2 : -1;
        const auto start = static_cast<std::int32_t>(v);
        std::int32_t m = start;
        for (;;) {
            s.links[m] = mark;
            const std::int32_t next = s.links[m ^ 1];
            s.links[m ^ 1] = mark;
            if (next < 0 || next == start) break;
            m = next;
        }
    }
}

// A flipped loop toggles the operator type at every passage (two legs of the
// operator marked −2 each time); toggling once per pair of flipped legs, in
// one pass after tracing, gives the same codes with sequential access.
void apply_loop_flips(SseState& s) {
    for (std::uint64_t p = 0; p < s.cutoff; ++p) {
        if (s.ops[p] == 0) continue;
        const std::int32_t* leg = &s.links[4 * p];
        const int flipped = (leg[0] == -2) + (leg[1] == -2) + (leg[2] == -2) + (leg[3] == -2);
        s.ops[p] ^= static_cast<std::uint32_t>((flipped >> 1) & 1);
    }
}

void loop_update(SseState& s) {
    trace_loops(s);
    apply_loop_flips(s);
}

void spin_update(SseState& s) {
    for (std::uint64_t e = 0; e < s.n_sites; ++e) {
        if (s.first[e] < 0) {
            if (s.rng.low_bit()) negate(s.spins[e]);
        } else if (s.links[s.first[e]] == -2) {
            negate(s.spins[e]);
        }
    }
}

}  // namespace

void sweep(SseState& s, bool adjust_cutoff, double beta) {
    diagonal_update(s, beta);
    if (adjust_cutoff) grow_cutoff(s);
    check(s.cutoff <= max_cutoff, "operator string too long for 32-bit leg indices");
    build_links(s);
    loop_update(s);
    spin_update(s);
}

SseState make_heisenberg_state(std::uint64_t n_sites, const std::vector<HeisenbergBond>& bonds,
                               std::uint64_t initial_cutoff, std::uint64_t seed) {
    SseState s;
    s.bonds = bonds;
    s.rng = Pcg64(seed);
    s.n_sites = n_sites;
    s.n_bonds = bonds.size();
    s.spins.resize(n_sites);
    for (auto& spin : s.spins) spin = s.rng.low_bit() ? 1 : -1;
    s.ops.assign(initial_cutoff, 0);
    s.cutoff = initial_cutoff;
    s.links.assign(4 * initial_cutoff, -1);
    s.first.assign(n_sites, -1);
    s.last.assign(n_sites, -1);
    return s;
}

namespace {

std::string describe_bond(std::size_t k, const HeisenbergBond& b) {
    return "bond " + std::to_string(k) + " [" + std::to_string(b.first) + ", " + std::to_string(b.second) + "]";
}

// Union–find with the parity of each site relative to its root: a bond whose
// two sites already share a root with equal parity closes an odd cycle.
struct ParityForest {
    std::vector<std::uint64_t> parent;
    std::vector<std::uint8_t> parity;  // relative to parent

    explicit ParityForest(std::uint64_t n) : parent(n), parity(n, 0) {
        for (std::uint64_t k = 0; k < n; ++k) parent[k] = k;
    }
    // Root of x and the parity of x relative to it; compresses the path.
    std::pair<std::uint64_t, std::uint8_t> find(std::uint64_t x) {
        std::uint64_t root = x;
        std::uint8_t total = 0;
        while (parent[root] != root) {
            total ^= parity[root];
            root = parent[root];
        }
        for (std::uint8_t acc = total; parent[x] != x;) {  // acc: parity of x relative to root
            const std::uint64_t up = parent[x];
            const std::uint8_t own = parity[x];
            parent[x] = root;
            parity[x] = acc;
            acc ^= own;
            x = up;
        }
        return {root, total};
    }
    // Joins i and j on opposite sublattices; false when they are already on the same one.
    bool join_opposite(std::uint64_t i, std::uint64_t j) {
        const auto [ri, pi] = find(i);
        const auto [rj, pj] = find(j);
        if (ri == rj) return pi != pj;
        parent[ri] = rj;
        parity[ri] = static_cast<std::uint8_t>(pi ^ pj ^ 1);
        return true;
    }
};

}  // namespace

std::expected<void, std::string> check_heisenberg_input(std::uint64_t n_sites,
                                                        const std::vector<HeisenbergBond>& bonds,
                                                        const HeisenbergSseOptions& o) {
    if (bonds.size() >= (std::numeric_limits<std::uint32_t>::max() >> 1))
        return std::unexpected("too many bonds for 32-bit operator codes");
    if (bonds.empty() && (o.initial_cutoff > 0 || o.n_thermalize > 0))
        return std::unexpected(
            "there are no bonds, but the operator string has slots to fill "
            "(initial_cutoff or n_thermalize is not zero)");
    if (bonds.empty()) return {};
    ParityForest forest(n_sites);
    for (std::size_t k = 0; k < bonds.size(); ++k) {
        const auto [i, j] = bonds[k];
        if (i >= n_sites || j >= n_sites)
            return std::unexpected(describe_bond(k, bonds[k]) +
                                   " has a site index not below n_sites = " + std::to_string(n_sites));
        if (i == j) return std::unexpected(describe_bond(k, bonds[k]) + " joins a site to itself");
        if (!forest.join_opposite(i, j))
            return std::unexpected("the bonds are not bipartite: " + describe_bond(k, bonds[k]) +
                                   " closes an odd cycle");
    }
    return {};
}

std::expected<HeisenbergSseResult, std::string> solve_heisenberg_sse(std::uint64_t n_sites,
                                                                     const std::vector<HeisenbergBond>& bonds,
                                                                     const HeisenbergSseOptions& o) {
    if (auto ok = check_heisenberg_input(n_sites, bonds, o); !ok) return std::unexpected(ok.error());
    SseState s = make_heisenberg_state(n_sites, bonds, o.initial_cutoff, o.seed);

    for (std::uint64_t k = 0; k < o.n_thermalize; ++k) sweep(s, true, o.beta);

    double sum_n = 0.0, sum_n2 = 0.0, sum_m = 0.0, sum_m2 = 0.0;
    for (std::uint64_t k = 0; k < o.n_measure; ++k) {
        sweep(s, false, o.beta);
        const auto n = static_cast<double>(s.n_ops);
        sum_n += n;
        sum_n2 += n * n;
        std::int64_t total = 0;
        for (auto spin : s.spins) total += spin;
        const double M = static_cast<double>(total) * 0.5;
        sum_m += M;
        sum_m2 += M * M;
    }

    const auto S = static_cast<double>(o.n_measure);
    const auto N = static_cast<double>(n_sites);
    const double bond_constant = static_cast<double>(bonds.size()) * 0.25;
    HeisenbergSseResult r;
    r.mean_n = sum_n / S;
    r.var_n = sum_n2 / S - r.mean_n * r.mean_n;
    r.energy = bond_constant - r.mean_n / o.beta;
    r.energy_per_spin = (bond_constant - r.mean_n / o.beta) / N;
    r.specific_heat_per_spin = (r.var_n - r.mean_n) / N;
    r.uniform_susceptibility = (sum_m2 / S) * o.beta / N - (sum_m / S) * o.beta * (sum_m / S) / N;
    r.final_cutoff = s.cutoff;
    r.total_sweeps = o.n_thermalize + o.n_measure;
    return r;
}

}  // namespace vn
