/*
 * Builds and solves one semidefinite program that searches for a polynomial Lyapunov function of ẋ
 * = f(x). derivative_table gives, for each pair of monomials in z, the coefficients of minus its
 * time derivative along f. sos_lyapunov_program sizes the program, picks the basis w, and writes
 * one constraint per monomial. Each constraint matches −V̇ − ε·Σ x_l² against wᵀ·Q·w. sos_lyapunov
 * validates the input, solves, and rebuilds V, P and Q from the solver's block matrix.
 */
#include "energy_certificate/sos_lyapunov.hpp"

#include <algorithm>
#include <cmath>

#include "energy_certificate/sdp/cone.hpp"

namespace vn {
namespace {

// Monomials of degree 1 … top, degree by degree.
std::vector<Exponents> monomials_from_one(std::uint64_t n, std::uint32_t top) {
    std::vector<Exponents> out;
    // The d != 0 test ends the loop if d wraps after top is the largest uint32 value.
    for (std::uint32_t d = 1; d <= top && d != 0; ++d) {
        auto level = monomials_of_degree(n, d);
        out.insert(out.end(), std::make_move_iterator(level.begin()), std::make_move_iterator(level.end()));
    }
    return out;
}

// One entry of the derivative table: the coefficient of x^m in −d/dt x^(z_i + z_j).
struct DerivativeEntry {
    Exponents m;
    std::size_t i, j;
    double value;
};

// −d/dt x^p = −Σ_k p_k·x^(p − e_k)·f_k(x), for every pair i ≤ j (the pair
// (j, i) has the same product and the same coefficients).  Within one pair the
// contributions to one monomial are summed in the order k, then f_k's terms.
std::vector<DerivativeEntry> derivative_table(const std::vector<Polynomial>& f, const std::vector<Exponents>& z) {
    std::vector<DerivativeEntry> table;
    std::vector<std::pair<Exponents, double>> pair_terms;
    Exponents m;
    for (std::size_t i = 0; i < z.size(); ++i)
        for (std::size_t j = i; j < z.size(); ++j) {
            const Exponents p = add_exponents(z[i], z[j]);
            pair_terms.clear();
            for (std::size_t k = 0; k < f.size(); ++k) {
                // x_k does not occur in x^p, so its partial derivative is zero; skipping also
                // keeps the decrement of m[k] off an exponent that p left at zero.
                if (p[k] == 0) continue;
                for (const auto& [t, c] : f[k].terms) {
                    m = add_exponents(p, t);
                    // m = p + t − e_k; for example, p = (2,0) and an f_0 term t = (0,1) with
                    // coefficient c give x^(1,1) with value −2·c.
                    --m[k];
                    auto it = std::find_if(pair_terms.begin(), pair_terms.end(),
                                           [&](const auto& e) { return e.first == m; });
                    if (it == pair_terms.end()) it = pair_terms.insert(pair_terms.end(), {m, 0.0});
                    it->second -= static_cast<double>(p[k]) * c;
                }
            }
            for (auto& [mono, value] : pair_terms) table.push_back({std::move(mono), i, j, value});
        }
    // Sorted by monomial, then pair: the diagonal pairs of one monomial in ascending order.
    std::sort(table.begin(), table.end(), [](const DerivativeEntry& a, const DerivativeEntry& b) {
        if (a.m != b.m) return a.m < b.m;
        return std::pair(a.i, a.j) < std::pair(b.i, b.j);
    });
    return table;
}

}  // namespace

std::expected<void, std::string> check_sos_lyapunov_input(const std::vector<Polynomial>& f, std::uint32_t degree,
                                                          double epsilon) {
    const std::size_t n = f.size();
    // n_vars must equal the number of components, since the table reads p[k] for each component k.
    if (n == 0) return std::unexpected("f must have at least one component");
    if (epsilon <= 0) return std::unexpected("epsilon must be strictly positive");
    if (degree == 0) return std::unexpected("lyapunov_degree must be >= 1");
    for (std::size_t k = 0; k < n; ++k)
        if (f[k].n_vars != n)
            return std::unexpected("f[" + std::to_string(k) + "].n_vars = " + std::to_string(f[k].n_vars) +
                                   " doesn't match expected " + std::to_string(n));
    return {};
}

SosLyapunovProgram sos_lyapunov_program(const std::vector<Polynomial>& f, std::uint32_t degree, double epsilon) {
    const std::uint64_t n = f.size();
    SosLyapunovProgram prog;
    // The P block alone, then the whole program once h is known.
    require_program_fits(1.0, count_monomials(n, degree) - 1.0);
    prog.z = monomials_from_one(n, degree);
    const std::size_t nz = prog.z.size();
    const auto table = derivative_table(f, prog.z);

    std::uint32_t e = 0;
    for (const auto& d : table) e = std::max(e, total_degree(d.m));
    // e = 4 gives 3/2 + 1 = 2 and e = 5 gives 4/2 + 1 = 3; e ≤ 2 gives 1, so w always holds the
    // degree-one monomials.
    const std::uint32_t h = (std::max<std::uint32_t>(e, 2) - 1) / 2 + 1;  // ⌈max(e, 2)/2⌉
    // The constraint count is bounded by the monomials of degree ≤ 2h, and the block is z followed
    // by w.
    require_program_fits(count_monomials(n, 2 * std::uint64_t{h}), static_cast<double>(nz) + count_monomials(n, h) - 1.0);
    prog.w = monomials_from_one(n, h);
    const std::size_t nw = prog.w.size();

    std::vector<Exponents> w_products;
    w_products.reserve(nw * (nw + 1) / 2);
    for (std::size_t i = 0; i < nw; ++i)
        for (std::size_t j = i; j < nw; ++j) w_products.push_back(add_exponents(prog.w[i], prog.w[j]));
    // Each x_l² gets s = 1, and so ε on the right-hand side, and is always a constraint even when
    // no product or derivative reaches it.
    std::vector<Exponents> squares(n, Exponents(n, 0));
    for (std::size_t l = 0; l < n; ++l) squares[l][l] = 2;

    std::vector<Exponents> all = w_products;
    all.insert(all.end(), squares.begin(), squares.end());
    for (const auto& d : table) all.push_back(d.m);

    GramConstraints& g = prog.constraints;
    g.dim = nz + nw;
    g.monomials = sorted_unique(std::move(all));
    g.a.resize(g.monomials.size());
    std::vector<double> s(g.monomials.size(), 0.0), t(g.monomials.size(), 0.0);
    for (const auto& sq : squares) s[index_of(g.monomials, sq)] = 1.0;

    // The V̇ side in the leading block; ε·I's share of the derivative, t_m,
    // moves to the right-hand side.
    for (const auto& d : table) {
        const std::size_t k = index_of(g.monomials, d.m);
        // For i < j the triple fills both mirrored entries, so ⟨A, X⟩ counts 2·X_ij·value, which
        // matches P_ij and P_ji together in V.
        g.a[k].push_back({d.i, d.j, d.i == d.j ? d.value : d.value / 2 + d.value / 2});
        // The leading block is P − ε·I, so each diagonal pair also adds ε·value to −V̇; t collects
        // these for the right-hand side.
        if (d.i == d.j) t[k] += d.value;
    }
    // The Gram side of −V̇ − ε·Σ x_l² in the trailing block.
    std::size_t k = 0;
    for (std::size_t i = 0; i < nw; ++i)
        for (std::size_t j = i; j < nw; ++j, ++k)
            g.a[index_of(g.monomials, w_products[k])].push_back({nz + i, nz + j, i == j ? -1.0 : -0.5 + -0.5});
    g.b.resize(g.monomials.size());
    for (std::size_t m = 0; m < g.b.size(); ++m) g.b[m] = epsilon * (s[m] - t[m]);
    return prog;
}

std::expected<SosLyapunovCertificate, std::string> sos_lyapunov(const std::vector<Polynomial>& f,
                                                                std::uint32_t degree, double epsilon) {
    if (auto ok = check_sos_lyapunov_input(f, degree, epsilon); !ok) return std::unexpected(ok.error());
    const auto prog = sos_lyapunov_program(f, degree, epsilon);
    auto problem = gram_feasibility_problem(prog.constraints);
    if (!problem) return std::unexpected(std::move(problem.error()));

    SosLyapunovCertificate cert;
    cert.solution = solve_sdp(*problem, SdpOptions{});
    const auto nz = static_cast<Eigen::Index>(prog.z.size()), nw = static_cast<Eigen::Index>(prog.w.size());
    cert.p = cert.solution.x.topLeftCorner(nz, nz) + epsilon * Mat::Identity(nz, nz);
    cert.q = cert.solution.x.bottomRightCorner(nw, nw);

    cert.v = Polynomial(f.size());
    for (Eigen::Index i = 0; i < nz; ++i)
        for (Eigen::Index j = 0; j < nz; ++j)
            if (std::abs(cert.p(i, j)) >= 1e-12)
                cert.v.add_term(add_exponents(prog.z[static_cast<std::size_t>(i)], prog.z[static_cast<std::size_t>(j)]),
                                cert.p(i, j));

    cert.min_eig_p = SymEig::of(cert.p).values.front();
    cert.min_eig_dvdt_gram = SymEig::of(cert.q).values.front();
    // A result is accepted only with Optimal status, Q's value above −1e-6, and P's above ε/2,
    // which is half the margin the program imposes.
    cert.is_lyapunov = cert.min_eig_dvdt_gram > -1e-6 && cert.min_eig_p > epsilon / 2 &&
                       cert.solution.status == SdpStatus::Optimal;
    return cert;
}

}  // namespace vn
