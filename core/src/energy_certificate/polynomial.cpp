#include "energy_certificate/polynomial.hpp"

#include <algorithm>
#include <cmath>

#include "fault.hpp"

namespace vn {

void Polynomial::add_term(const Exponents& e, double c) {
    check(e.size() == n_vars, "add_term: exponent vector length differs from n_vars");
    if (c == 0.0) return;
    auto [it, fresh] = terms.try_emplace(e, 0.0);
    it->second += c;
    // NaN fails the comparison and is kept on purpose: it must stay visible.
    if (std::abs(it->second) < 1e-15) terms.erase(it);
}

std::uint32_t total_degree(const Exponents& e) {
    std::uint32_t sum = 0;
    for (std::uint32_t k : e) sum += k;
    return sum;
}

std::uint32_t Polynomial::degree() const {
    std::uint32_t best = 0;
    for (const auto& [e, c] : terms) best = std::max(best, total_degree(e));
    return best;
}

Exponents add_exponents(const Exponents& a, const Exponents& b) {
    check(a.size() == b.size(), "add_exponents: length mismatch");
    Exponents s(a.size());
    for (std::size_t k = 0; k < a.size(); ++k) s[k] = a[k] + b[k];
    return s;
}

// The recursive split (exponents 0, 1, … of the first variable, then the
// rest) visits the vectors in lexicographic order; this walks the same order
// without recursion, so that the depth does not grow with n_vars.  The
// successor of e: take one unit from the last nonzero entry j, give it to
// entry j-1, and move the rest of entry j to the last position.
std::vector<Exponents> monomials_of_degree(std::uint64_t n_vars, std::uint32_t d) {
    std::vector<Exponents> out;
    if (n_vars == 0) {
        if (d == 0) out.emplace_back();
        return out;
    }
    Exponents e(n_vars, 0);
    e.back() = d;
    for (;;) {
        out.push_back(e);
        std::size_t j = e.size() - 1;
        while (j > 0 && e[j] == 0) --j;
        if (j == 0) return out;
        const std::uint32_t rest = e[j] - 1;
        e[j] = 0;
        ++e[j - 1];
        e.back() = rest;
    }
}

std::vector<Exponents> monomial_basis(std::uint64_t n_vars, std::uint32_t max_degree) {
    std::vector<Exponents> out;
    for (std::uint32_t d = 0;; ++d) {
        auto level = monomials_of_degree(n_vars, d);
        out.insert(out.end(), std::make_move_iterator(level.begin()), std::make_move_iterator(level.end()));
        if (d == max_degree) break;
    }
    return out;
}

}  // namespace vn
