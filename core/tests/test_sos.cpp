/*
 * Tests the sum-of-squares checker in three steps: sos_constraints lays out the Gram constraints,
 * gram_feasibility_problem turns them into dense and optional sparse matrices, and is_sos returns
 * a certificate. Local helpers build, multiply and evaluate polynomials and make random sums of
 * squares, so each test result can be checked independently. Certificates are judged by whether
 * zᵀ·G·z reproduces the input coefficients. Odd-degree and known non-SOS inputs must be refused,
 * and programs too large for memory are expected to throw std::bad_alloc.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "energy_certificate/sos.hpp"

using vn::Exponents;
using vn::Polynomial;

namespace {

// Product of x_k raised to e_k, with x indexed by the same positions as e; for example e = {2, 1}
// and x = {3, 2} gives 9·2 = 18.
double monomial_at(const Exponents& e, const std::vector<double>& x) {
    double v = 1.0;
    for (std::size_t k = 0; k < e.size(); ++k) v *= std::pow(x[k], static_cast<double>(e[k]));
    return v;
}

double evaluate(const Polynomial& p, const std::vector<double>& x) {
    double v = 0.0;
    for (const auto& [e, c] : p.terms) v += c * monomial_at(e, x);
    return v;
}

// Multiplies every pair of terms and relies on add_term to add into an exponent that is already
// present; for example (x + 1)² puts two cross terms on {1}, giving 2x.
Polynomial product(const Polynomial& a, const Polynomial& b) {
    Polynomial out(a.n_vars);
    for (const auto& [ea, ca] : a.terms)
        for (const auto& [eb, cb] : b.terms) out.add_term(vn::add_exponents(ea, eb), ca * cb);
    return out;
}

Polynomial sum(const Polynomial& a, const Polynomial& b) {
    Polynomial out = a;
    for (const auto& [e, c] : b.terms) out.add_term(e, c);
    return out;
}

// Σ_k q_k² for `count` random q_k of degree ≤ half in n variables.
Polynomial random_sos(std::uint64_t n, std::uint32_t half, int count, std::mt19937_64& rng) {
    // Every basis monomial of degree ≤ half gets a random coefficient, so each q² reaches degree
    // 2·half and p is a sum of squares by construction.
    std::uniform_real_distribution<double> coef(-1.0, 1.0);
    Polynomial p(n);
    for (int k = 0; k < count; ++k) {
        Polynomial q(n);
        for (const auto& e : vn::monomial_basis(n, half)) q.add_term(e, coef(rng));
        p = sum(p, product(q, q));
    }
    return p;
}

// The coefficient of every monomial in zᵀ·X·z.
std::map<Exponents, double> gram_coefficients(const vn::Mat& x, const std::vector<Exponents>& basis) {
    // Both X(i,j) and X(j,i) add into the same monomial; with basis {1, x}, the coefficient of x
    // is X(0,1) + X(1,0).
    std::map<Exponents, double> out;
    for (std::size_t i = 0; i < basis.size(); ++i)
        for (std::size_t j = 0; j < basis.size(); ++j)
            out[vn::add_exponents(basis[i], basis[j])] += x(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j));
    return out;
}

Polynomial from_terms(std::uint64_t n, std::initializer_list<std::pair<Exponents, double>> terms) {
    Polynomial p(n);
    for (const auto& [e, c] : terms) p.add_term(e, c);
    return p;
}

}  // namespace

TEST(SosConstraints, DegreeFourInTwoVariables) {
    // p = x⁴ + 2 − 0.5·xy, so the half-degree basis is every monomial of degree ≤ 2 in two
    // variables, graded by degree.
    Polynomial p = from_terms(2, {{{4, 0}, 1.0}, {{0, 0}, 2.0}, {{1, 1}, -0.5}});
    auto basis = vn::monomial_basis(2, 2);
    EXPECT_EQ(basis, (std::vector<Exponents>{{0, 0}, {0, 1}, {1, 0}, {0, 2}, {1, 1}, {2, 0}}));
    auto g = vn::sos_constraints(p, basis);
    EXPECT_EQ(g.dim, 6u);
    // 15 = 1 + 2 + 3 + 4 + 5, one entry for every monomial of degree ≤ 4 that a sum of two basis
    // exponents can reach; b is p's coefficient there, or 0 where p has no term.
    ASSERT_EQ(g.monomials.size(), 15u);
    EXPECT_TRUE(std::is_sorted(g.monomials.begin(), g.monomials.end()));
    EXPECT_EQ(g.monomials.front(), (Exponents{0, 0}));
    EXPECT_EQ(g.monomials.back(), (Exponents{4, 0}));
    for (std::size_t k = 0; k < g.monomials.size(); ++k) {
        const auto& m = g.monomials[k];
        double expected_b = p.terms.contains(m) ? p.terms.at(m) : 0.0;
        EXPECT_EQ(g.b[k], expected_b);
    }

    // ⟨A_m, X⟩ is the coefficient of x^m in zᵀ·X·z for any symmetric X.
    auto problem = vn::gram_feasibility_problem(g, true);
    ASSERT_TRUE(problem) << problem.error();
    EXPECT_FALSE(vn::gram_feasibility_problem(g)->a_sparse.has_value());
    vn::Mat x = vn::Mat::Random(6, 6);
    // Symmetrised because the identity holds for symmetric X; eval() keeps Eigen from reading x
    // while it is being overwritten.
    x = (x + x.transpose()).eval();
    auto coefficients = gram_coefficients(x, basis);
    for (std::size_t k = 0; k < g.monomials.size(); ++k) {
        EXPECT_NEAR((problem->a[k].array() * x.array()).sum(), coefficients.at(g.monomials[k]), 1e-12);
        EXPECT_NEAR((*problem->a_sparse)[k].inner(x), coefficients.at(g.monomials[k]), 1e-12);
    }
}

TEST(SosConstraints, ConstantAndZeroPolynomial) {
    // A degree-0 basis holds only the constant, so the 1×1 Gram entry must equal c, and both 0 and
    // 3.5 count as sums of squares.
    for (double c : {0.0, 3.5}) {
        Polynomial p = from_terms(2, {{{0, 0}, c}});
        auto g = vn::sos_constraints(p, vn::monomial_basis(2, 0));
        EXPECT_EQ(g.dim, 1u);
        ASSERT_EQ(g.monomials.size(), 1u);
        EXPECT_EQ(g.b[0], c);
        auto cert = vn::is_sos(p);
        ASSERT_TRUE(cert);
        EXPECT_EQ(cert->basis.size(), 1u);
        EXPECT_TRUE(cert->is_sos);
        EXPECT_NEAR(cert->gram(0, 0), c, 1e-7);
    }
}

TEST(Sos, OddDegreeIsAnsweredAtOnce) {
    // x³ + 5 has odd degree and so cannot be a sum of squares; the expected certificate is empty,
    // with Optimal status and 0 iterations, meaning no solve ran.
    auto cert = vn::is_sos(from_terms(1, {{{3}, 1.0}, {{0}, 5.0}}));
    ASSERT_TRUE(cert);
    EXPECT_FALSE(cert->is_sos);
    EXPECT_EQ(cert->gram.size(), 0);
    EXPECT_TRUE(cert->basis.empty());
    EXPECT_EQ(cert->min_eig_gram, 0.0);
    EXPECT_EQ(cert->solution.status, vn::SdpStatus::Optimal);
    EXPECT_EQ(cert->solution.iterations, 0u);
}

TEST(Sos, RandomSumsOfSquaresAreRecognisedWithTheirCoefficients) {
    // Fixed seed 7 keeps the random polynomials reproducible. Coefficients must match within a
    // relative 1e-6, with the basis equal to the full half-degree basis.
    std::mt19937_64 rng(7);
    struct Case {
        std::uint64_t n;
        std::uint32_t half;
    };
    for (Case c : {Case{1, 1}, Case{1, 3}, Case{2, 1}, Case{2, 2}, Case{3, 1}, Case{3, 2}}) {
        for (int rep = 0; rep < 2; ++rep) {
            Polynomial p = random_sos(c.n, c.half, 2, rng);
            auto cert = vn::is_sos(p);
            ASSERT_TRUE(cert);
            EXPECT_TRUE(cert->is_sos) << c.n << " " << c.half << " status "
                                      << vn::status_text(cert->solution.status) << " min eig "
                                      << cert->min_eig_gram;
            EXPECT_EQ(cert->basis, vn::monomial_basis(c.n, c.half));
            for (const auto& [m, value] : gram_coefficients(cert->gram, cert->basis)) {
                double expected = p.terms.contains(m) ? p.terms.at(m) : 0.0;
                EXPECT_NEAR(value, expected, 1e-6 * (1 + std::abs(expected)));
            }
        }
    }
}

TEST(Sos, NonSumsOfSquaresAreRefused) {
    struct Case {
        const char* name;
        Polynomial p;
    };
    // Apart from Motzkin, each case is negative somewhere: −x² and x² − 1 at x = 1 and x = 0, and
    // x⁴ + y⁴ − 3x²y² at x = y = 1 (value −1).
    const Case cases[] = {
        // Non-negative everywhere, yet no sum of squares.
        {"Motzkin", from_terms(2, {{{4, 2}, 1.0}, {{2, 4}, 1.0}, {{2, 2}, -3.0}, {{0, 0}, 1.0}})},
        {"-x^2", from_terms(1, {{{2}, -1.0}})},
        {"-1", from_terms(3, {{{0, 0, 0}, -1.0}})},
        {"x^2 - 1", from_terms(1, {{{2}, 1.0}, {{0}, -1.0}})},
        {"x^4 + y^4 - 3x^2y^2", from_terms(2, {{{4, 0}, 1.0}, {{0, 4}, 1.0}, {{2, 2}, -3.0}})},
    };
    for (const auto& c : cases) {
        auto cert = vn::is_sos(c.p);
        ASSERT_TRUE(cert);
        EXPECT_FALSE(cert->is_sos) << c.name << " status " << vn::status_text(cert->solution.status)
                                   << " min eig " << cert->min_eig_gram;
    }
}

TEST(Sos, MotzkinTimesSumOfSquaresIsASumOfSquares) {
    // (x² + y² + 1)·Motzkin is a sum of squares: the refusal above is the
    // cone's, not the solver's.
    Polynomial motzkin = from_terms(2, {{{4, 2}, 1.0}, {{2, 4}, 1.0}, {{2, 2}, -3.0}, {{0, 0}, 1.0}});
    Polynomial factor = from_terms(2, {{{2, 0}, 1.0}, {{0, 2}, 1.0}, {{0, 0}, 1.0}});
    auto cert = vn::is_sos(product(motzkin, factor));
    ASSERT_TRUE(cert);
    EXPECT_TRUE(cert->is_sos) << vn::status_text(cert->solution.status) << " " << cert->min_eig_gram;
    // One spot check that the product is non-negative at a point.
    std::vector<double> x{0.3, -1.2};
    EXPECT_GE(evaluate(product(motzkin, factor), x), 0.0);
}

TEST(Sos, ProgramsBeyondMemoryFailAsAllocation) {
    // Counts are binomial(n + d, d), returned as double: binomial(4,2) = 6, binomial(9,6) = 84,
    // and 1 when there are no variables. Huge inputs give infinity rather than wrapping.
    EXPECT_EQ(vn::count_monomials(2, 2), 6.0);
    EXPECT_EQ(vn::count_monomials(3, 6), 84.0);
    EXPECT_EQ(vn::count_monomials(0, 9), 1.0);
    EXPECT_TRUE(std::isinf(vn::count_monomials(1u << 30, 1u << 30)));
    // Degree 4·10⁹ in one variable, or degree 80 in 40 variables, must fail as an allocation
    // error.
    EXPECT_THROW(vn::is_sos(from_terms(1, {{{4000000000u}, 1.0}})), std::bad_alloc);
    EXPECT_THROW(vn::is_sos(from_terms(40, {{Exponents(40, 2), 1.0}})), std::bad_alloc);
}
