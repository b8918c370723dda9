// Real multivariate polynomials for the sum-of-squares certificates: a term
// map ordered by exponent vector, and the monomial bases of the Gram-matrix
// programs.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace vn {

// x1^e1 · x2^e2 · … · xn^en as (e1, …, en).
using Exponents = std::vector<std::uint32_t>;

struct Polynomial {
    std::uint64_t n_vars = 0;
    // Ordered lexicographically by exponent vector (std::vector's operator<),
    // so iteration visits the terms in that order.  Never holds |c| < 1e-15.
    std::map<Exponents, double> terms;

    Polynomial() = default;
    explicit Polynomial(std::uint64_t n) : n_vars(n) {}

    // Adds c·x^e; an exact zero is ignored, a sum below 1e-15 in magnitude
    // removes the term, a NaN is kept.  `e` must have n_vars entries.
    void add_term(const Exponents& e, double c);

    // Largest total degree of a stored term (32-bit sum); 0 for the zero polynomial.
    std::uint32_t degree() const;
};

// Total degree of one exponent vector (32-bit sum).
std::uint32_t total_degree(const Exponents& e);

// Entrywise sum of two exponent vectors of the same length.
Exponents add_exponents(const Exponents& a, const Exponents& b);

// Exponent vectors of total degree exactly d, lexicographically ascending.
std::vector<Exponents> monomials_of_degree(std::uint64_t n_vars, std::uint32_t d);

// Exponent vectors of total degree 0, 1, …, max_degree, degree by degree,
// each degree in lexicographically ascending order.
std::vector<Exponents> monomial_basis(std::uint64_t n_vars, std::uint32_t max_degree);

}  // namespace vn
