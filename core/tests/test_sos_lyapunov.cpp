/*
 * Tests the SOS Lyapunov search. sos_lyapunov rejects bad input with fixed messages.
 * sos_lyapunov_program builds the basis z for V's Gram P, the basis w for the Gram Q of −V̇, and
 * one combined constraint set. sos_lyapunov solves it into a certificate holding V, P, Q and
 * eigenvalue margins. Local helpers check certified V independently, by evaluating V and V̇ at
 * random points. Zero and unstable fields must be refused, and oversized programs must throw
 * std::bad_alloc.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "energy_certificate/sos_lyapunov.hpp"

using vn::Exponents;
using vn::Polynomial;

namespace {

Polynomial from_terms(std::uint64_t n, std::initializer_list<std::pair<Exponents, double>> terms) {
    Polynomial p(n);
    for (const auto& [e, c] : terms) p.add_term(e, c);
    return p;
}

double evaluate(const Polynomial& p, const std::vector<double>& x) {
    double v = 0.0;
    for (const auto& [e, c] : p.terms) {
        double t = c;
        for (std::size_t k = 0; k < e.size(); ++k) t *= std::pow(x[k], static_cast<double>(e[k]));
        v += t;
    }
    return v;
}

// V̇(x) = Σ_k ∂V/∂x_k · f_k(x).
double derivative_along(const Polynomial& v, const std::vector<Polynomial>& f, const std::vector<double>& x) {
    double out = 0.0;
    for (std::size_t k = 0; k < f.size(); ++k) {
        Polynomial dv(v.n_vars);
        // Differentiates V in x_k term by term: the exponent drops by one and the coefficient is
        // multiplied by the old exponent, so 3x²y becomes 6xy for k = 0; terms without x_k drop
        // out.
        for (const auto& [e, c] : v.terms)
            if (e[k] > 0) {
                Exponents d = e;
                --d[k];
                dv.add_term(d, c * e[k]);
            }
        out += evaluate(dv, x) * evaluate(f[k], x);
    }
    return out;
}

// V > 0 and V̇ < 0 at random nonzero points of several scales.
void expect_lyapunov_by_sampling(const vn::SosLyapunovCertificate& cert, const std::vector<Polynomial>& f) {
    // Seed 11 makes the 800 samples reproducible, and the scales probe both near the origin and
    // far from it; both checks are strict.
    std::mt19937_64 rng(11);
    std::normal_distribution<double> g(0.0, 1.0);
    for (double scale : {1e-3, 0.1, 1.0, 10.0})
        for (int s = 0; s < 200; ++s) {
            std::vector<double> x(f.size());
            for (auto& xi : x) xi = scale * g(rng);
            EXPECT_GT(evaluate(cert.v, x), 0.0);
            EXPECT_LT(derivative_along(cert.v, f, x), 0.0);
        }
}

}  // namespace

// Each case trips only the first failing check. The empty f wins over a zero epsilon, epsilon (0
// or negative) is checked before the degree, and f[0] sets the expected variable count, here 2.
TEST(SosLyapunov, ChecksInOrder) {
    std::vector<Polynomial> one{from_terms(1, {{{1}, -1.0}})};
    std::vector<Polynomial> bad{from_terms(2, {{{1, 0}, -1.0}}), Polynomial(3)};
    struct Case {
        std::vector<Polynomial> f;
        std::uint32_t degree;
        double epsilon;
        const char* message;
    };
    const Case cases[] = {
        {{}, 0, 0.0, "f must have at least one component"},
        {one, 0, 0.0, "epsilon must be strictly positive"},
        {one, 0, -1.0, "epsilon must be strictly positive"},
        {one, 0, 0.1, "lyapunov_degree must be >= 1"},
        {bad, 1, 0.1, "f[1].n_vars = 3 doesn't match expected 2"},
    };
    for (const auto& c : cases) {
        auto r = vn::sos_lyapunov(c.f, c.degree, c.epsilon);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.message);
    }
}

TEST(SosLyapunov, ScalarLinearProgram) {
    // f = −x: D[x²][(0,0)] = 2, w = (x), one constraint 2·P₀ − Q = ε·(1 − 2).
    std::vector<Polynomial> f{from_terms(1, {{{1}, -1.0}})};
    // Degree 1 gives z = w = {x}. The Gram variable has dim 2 = |z| + |w|, and A₀ puts 2 on P's
    // entry and −1 on Q's.
    auto prog = vn::sos_lyapunov_program(f, 1, 0.25);
    EXPECT_EQ(prog.z, (std::vector<Exponents>{{1}}));
    EXPECT_EQ(prog.w, (std::vector<Exponents>{{1}}));
    const auto& g = prog.constraints;
    ASSERT_EQ(g.monomials, (std::vector<Exponents>{{2}}));
    EXPECT_EQ(g.dim, 2u);
    EXPECT_EQ(g.b[0], 0.25 * (1.0 - 2.0));
    auto problem = vn::gram_feasibility_problem(g);
    ASSERT_TRUE(problem);
    vn::Mat expected(2, 2);
    expected << 2, 0, 0, -1;
    EXPECT_EQ(problem->a[0], expected);

    auto cert = vn::sos_lyapunov(f, 1, 0.25);
    ASSERT_TRUE(cert);
    EXPECT_TRUE(cert->is_lyapunov);
    ASSERT_EQ(cert->v.terms.size(), 1u);
    // V has the single term x², with coefficient exactly P(0,0).
    EXPECT_NEAR(cert->v.terms.at({2}), cert->p(0, 0), 0.0);
    // −V̇ = 2·P·x² = Q·x² + ε·x².
    EXPECT_NEAR(2 * cert->p(0, 0), cert->q(0, 0) + 0.25, 1e-7);
}

TEST(SosLyapunov, ConstraintSetCoversDerivativeGramAndSquares) {
    // ẋ = −x + y², ẏ = −y, D = 2: −V̇ reaches degree 5, so h = 3.
    std::vector<Polynomial> f{from_terms(2, {{{1, 0}, -1.0}, {{0, 2}, 1.0}}), from_terms(2, {{{0, 1}, -1.0}})};
    auto prog = vn::sos_lyapunov_program(f, 2, 0.1);
    // z has 2 linear and 3 quadratic monomials and w has 2 + 3 + 4, so dim 14 = 5 + 9 with P and Q
    // stacked.
    EXPECT_EQ(prog.z.size(), 5u);  // x, y and the three quadratics
    EXPECT_EQ(prog.w.size(), 9u);  // degrees 1 … 3
    const auto& g = prog.constraints;
    EXPECT_EQ(g.dim, 14u);
    // Every monomial of degree 2 … 6 appears (w-products), none of degree < 2.
    EXPECT_EQ(g.monomials.size(), 3u + 4u + 5u + 6u + 7u);
    EXPECT_TRUE(std::is_sorted(g.monomials.begin(), g.monomials.end()));
    for (const auto& m : g.monomials) EXPECT_GE(vn::total_degree(m), 2u);
}

TEST(SosLyapunov, ZeroFieldIsRefused) {
    // With f ≡ 0, V̇ is identically 0 and cannot be strictly negative; w still gets the linear
    // monomials, ordered {0,1} before {1,0}.
    std::vector<Polynomial> f{Polynomial(2), Polynomial(2)};
    auto prog = vn::sos_lyapunov_program(f, 1, 0.1);
    EXPECT_EQ(prog.w, (std::vector<Exponents>{{0, 1}, {1, 0}}));
    auto cert = vn::sos_lyapunov(f, 1, 0.1);
    ASSERT_TRUE(cert);
    EXPECT_FALSE(cert->is_lyapunov);
}

TEST(SosLyapunov, LinearSystemCertifiedBySampling) {
    // ẋ = −x + 2y, ẏ = −3x − y: eigenvalues −1 ± i·√6.
    std::vector<Polynomial> f{from_terms(2, {{{1, 0}, -1.0}, {{0, 1}, 2.0}}),
                              from_terms(2, {{{1, 0}, -3.0}, {{0, 1}, -1.0}})};
    for (std::uint32_t degree : {1u, 2u}) {
        auto cert = vn::sos_lyapunov(f, degree, 0.01);
        ASSERT_TRUE(cert);
        ASSERT_TRUE(cert->is_lyapunov) << vn::status_text(cert->solution.status) << " " << cert->min_eig_p << " "
                                       << cert->min_eig_dvdt_gram;
        // P's smallest eigenvalue must keep a margin above 0.005.
        EXPECT_GT(cert->min_eig_p, 0.005);
        expect_lyapunov_by_sampling(*cert, f);
    }
}

TEST(SosLyapunov, PolynomialSystemCertifiedBySampling) {
    // ẋ = −x − 2y², ẏ = −y + x·y − y³.
    std::vector<Polynomial> f{from_terms(2, {{{1, 0}, -1.0}, {{0, 2}, -2.0}}),
                              from_terms(2, {{{0, 1}, -1.0}, {{1, 1}, 1.0}, {{0, 3}, -1.0}})};
    for (std::uint32_t degree : {1u, 2u}) {
        auto cert = vn::sos_lyapunov(f, degree, 0.01);
        ASSERT_TRUE(cert);
        ASSERT_TRUE(cert->is_lyapunov) << degree << " " << vn::status_text(cert->solution.status) << " "
                                       << cert->min_eig_p << " " << cert->min_eig_dvdt_gram;
        expect_lyapunov_by_sampling(*cert, f);
        // No coefficient of V may be smaller than 1e-12 in magnitude.
        for (const auto& [e, c] : cert->v.terms) EXPECT_GE(std::abs(c), 1e-12);
    }
}

TEST(SosLyapunov, UnstableSystemIsRefused) {
    // ẋ = x + y has eigenvalue +1, so no Lyapunov function exists and the search must refuse.
    std::vector<Polynomial> f{from_terms(2, {{{1, 0}, 1.0}, {{0, 1}, 1.0}}), from_terms(2, {{{0, 1}, -1.0}})};
    auto cert = vn::sos_lyapunov(f, 1, 0.01);
    ASSERT_TRUE(cert);
    EXPECT_FALSE(cert->is_lyapunov);
}

TEST(SosLyapunov, ProgramsBeyondMemoryFailAsAllocation) {
    std::vector<Polynomial> f{from_terms(1, {{{1}, -1.0}})};
    // A degree of 4·10⁹, or a field term of degree 3·10⁶, must each fail as an allocation error.
    EXPECT_THROW(vn::sos_lyapunov(f, 4000000000u, 0.1), std::bad_alloc);
    std::vector<Polynomial> steep{from_terms(2, {{{1, 0}, -1.0}, {{0, 3000000}, -1.0}}), from_terms(2, {{{0, 1}, -1.0}})};
    EXPECT_THROW(vn::sos_lyapunov(steep, 1, 0.1), std::bad_alloc);
}
