/*
 * Builds and solves the Gram-matrix sum-of-squares program of a polynomial. sos_constraints pairs
 * each monomial of p, or of a basis product, with the upper-triangle Gram entries that produce it.
 * gram_feasibility_problem turns those triples into dense, and optionally sparse, constraint
 * matrices with a zero objective. is_sos sizes the program with count_monomials and
 * require_program_fits before allocating anything, then solves it and reads the Gram matrix back.
 */
#include "energy_certificate/sos.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#include <unistd.h>

#include "energy_certificate/sdp/cone.hpp"
#include "fault.hpp"

namespace vn {

double count_monomials(std::uint64_t n, std::uint64_t d) {
    // C(n + d, d) = Π_{k=1..min(n,d)} (max(n,d) + k) / k
    const double big = static_cast<double>(std::max<std::uint64_t>(n, d));
    const std::uint64_t small = std::min<std::uint64_t>(n, d);
    double c = 1.0;
    // Looping over the smaller of n and d keeps the loop short; for n=2, d=4: c = 1·5/1 = 5, then
    // 5·6/2 = 15 = C(6,4). The loop stops once c is infinite.
    for (std::uint64_t k = 1; k <= small && std::isfinite(c); ++k)
        c = c * (big + static_cast<double>(k)) / static_cast<double>(k);
    return c;
}

void require_program_fits(double m, double dim) {
    static const double physical =
        static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGE_SIZE));
    // The test is a negated ≤ so that a NaN product, such as infinity times zero, is refused as
    // well; m=15, dim=6 needs 15·36·8 = 4320 bytes.
    if (!(m * dim * dim * sizeof(double) <= physical)) throw std::bad_alloc();
}

std::vector<Exponents> sorted_unique(std::vector<Exponents> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

std::size_t index_of(const std::vector<Exponents>& sorted, const Exponents& e) {
    auto it = std::lower_bound(sorted.begin(), sorted.end(), e);
    // A miss throws InternalFault, since each caller first places every monomial it looks up into
    // the list.
    check(it != sorted.end() && *it == e, "monomial missing from the constraint set");
    return static_cast<std::size_t>(it - sorted.begin());
}

std::expected<SdpProblem, std::string> gram_feasibility_problem(const GramConstraints& g, bool sparse_forms) {
    const auto n = static_cast<Eigen::Index>(g.dim);
    std::vector<Mat> a;
    a.reserve(g.a.size());
    for (const auto& entries : g.a) {
        Mat dense = Mat::Zero(n, n);
        for (const auto& e : entries) {
            const auto r = static_cast<Eigen::Index>(e.row), c = static_cast<Eigen::Index>(e.col);
            // The += lets several triples on one position accumulate, and the mirror keeps each
            // dense A symmetric, so ⟨A, X⟩ gives 2·value·X_rc for an off-diagonal triple, as
            // SparseSym::inner does.
            dense(r, c) += e.value;
            if (r != c) dense(c, r) += e.value;
        }
        a.push_back(std::move(dense));
    }
    std::optional<std::vector<SparseSym>> sparse;
    if (sparse_forms) {
        sparse.emplace();
        sparse->reserve(g.a.size());
        for (const auto& entries : g.a) sparse->push_back(SparseSym{entries, g.dim});
    }
    // There is one empty row per constraint and no c_free, so the program has no free variables.
    std::vector<std::vector<double>> a_free(g.a.size());
    return SdpProblem::new_with_free_optional_sparse(Mat::Zero(n, n), std::move(a), std::move(sparse), {},
                                                     std::move(a_free), g.b);
}

GramConstraints sos_constraints(const Polynomial& p, const std::vector<Exponents>& basis) {
    const std::size_t B = basis.size();
    // Products of the upper triangle: (i, j) and (j, i) give the same monomial.
    std::vector<Exponents> products;
    products.reserve(B * (B + 1) / 2);
    for (std::size_t i = 0; i < B; ++i)
        for (std::size_t j = i; j < B; ++j) products.push_back(add_exponents(basis[i], basis[j]));

    GramConstraints g;
    g.dim = B;
    // p's own monomials join the list, so a term that no product reaches still gets the constraint
    // ⟨0, X⟩ = its coefficient, which no X satisfies when that coefficient is nonzero.
    std::vector<Exponents> all = products;
    for (const auto& [e, c] : p.terms) all.push_back(e);
    g.monomials = sorted_unique(std::move(all));
    g.a.resize(g.monomials.size());
    g.b.assign(g.monomials.size(), 0.0);

    // X[i][j] and X[j][i] both multiply x^(basis[i] + basis[j]): each
    // contributes ½, so the symmetric entry of A_m is 1.
    std::size_t k = 0;
    for (std::size_t i = 0; i < B; ++i)
        for (std::size_t j = i; j < B; ++j, ++k)
            g.a[index_of(g.monomials, products[k])].push_back({i, j, i == j ? 1.0 : 0.5 + 0.5});
    for (const auto& [e, c] : p.terms) g.b[index_of(g.monomials, e)] = c;
    return g;
}

std::expected<SosCertificate, std::string> is_sos(const Polynomial& p) {
    SosCertificate cert;
    const std::uint32_t d = p.degree();
    if (d % 2 == 1) {
        cert.solution.status = SdpStatus::Optimal;  // no program: the record stays all zero
        return cert;
    }
    require_program_fits(count_monomials(p.n_vars, d), count_monomials(p.n_vars, d / 2));
    cert.basis = monomial_basis(p.n_vars, d / 2);
    auto problem = gram_feasibility_problem(sos_constraints(p, cert.basis));
    if (!problem) return std::unexpected(std::move(problem.error()));

    cert.solution = solve_sdp(*problem, SdpOptions{});
    cert.gram = cert.solution.x;
    cert.min_eig_gram = SymEig::of(cert.gram).values.front();
    cert.is_sos = cert.min_eig_gram >= -1e-7 && cert.solution.status == SdpStatus::Optimal;
    return cert;
}

}  // namespace vn
