/*
 * Tests vn::Polynomial, a map from exponent vectors to coefficients; the monomial basis
 * generators; and the document reader parse_polynomial_json. add_term sums into an existing entry
 * and drops it when the sum falls below the 1e-15 threshold, as 0 and 0.5e-15 do, while a NaN is
 * stored. Terms iterate in lexicographic order of exponents. monomial_basis lists by total degree,
 * then lexicographically, and its counts are checked against binomial coefficients. The document
 * cases pin the message of the first failing check for each malformed input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "doc/codec.hpp"
#include "energy_certificate/polynomial.hpp"
#include "fault.hpp"
#include "records/polynomial_doc.hpp"

using vn::Exponents;
using vn::Polynomial;

static std::uint64_t binomial(std::uint64_t n, std::uint64_t k) {
    std::uint64_t r = 1;
    // Multiplying before dividing keeps each partial result an integer, C(n-k+i, i).
    for (std::uint64_t i = 1; i <= k; ++i) r = r * (n - k + i) / i;
    return r;
}

TEST(Polynomial, AddTermSumsCancelsAndIgnoresZero) {
    Polynomial p(2);
    p.add_term({1, 0}, 2.5);
    p.add_term({0, 3}, 0.0);
    EXPECT_EQ(p.terms.size(), 1u);
    p.add_term({1, 0}, -2.5);
    EXPECT_TRUE(p.terms.empty());
    // A polynomial with no terms has degree 0.
    EXPECT_EQ(p.degree(), 0u);

    p.add_term({0, 1}, 1e-16);  // below the threshold on its own
    EXPECT_TRUE(p.terms.empty());
    p.add_term({0, 1}, 1e-15);  // exactly at the threshold: kept
    EXPECT_EQ(p.terms.size(), 1u);
    p.add_term({0, 1}, -0.5e-15);  // sum 0.5e-15 < 1e-15: removed
    EXPECT_TRUE(p.terms.empty());
}

TEST(Polynomial, NaNIsStored) {
    Polynomial p(1);
    p.add_term({2}, std::numeric_limits<double>::quiet_NaN());
    ASSERT_EQ(p.terms.size(), 1u);
    EXPECT_TRUE(std::isnan(p.terms.begin()->second));
    // NaN + 1 stays NaN, so the entry is neither removed nor duplicated.
    p.add_term({2}, 1.0);
    EXPECT_EQ(p.terms.size(), 1u);
}

TEST(Polynomial, WrongLengthIsAnInternalFault) {
    Polynomial p(2);
    // An exponent vector shorter than n_vars throws instead of being padded.
    EXPECT_THROW(p.add_term({1}, 1.0), vn::InternalFault);
}

TEST(Polynomial, TermsIterateLexicographicallyAndDegreeIsMaxSum) {
    Polynomial p(3);
    p.add_term({0, 0, 4}, 1);
    p.add_term({1, 0, 0}, 2);
    p.add_term({0, 2, 1}, 3);
    p.add_term({0, 0, 0}, 4);
    std::vector<Exponents> keys;
    for (const auto& [e, c] : p.terms) keys.push_back(e);
    EXPECT_EQ(keys, (std::vector<Exponents>{{0, 0, 0}, {0, 0, 4}, {0, 2, 1}, {1, 0, 0}}));
    EXPECT_EQ(p.degree(), 4u);
    // With no terms the degree is 0 whatever the variable count.
    EXPECT_EQ(Polynomial(5).degree(), 0u);
}

TEST(MonomialBasis, LexicographicOrder) {
    EXPECT_EQ(vn::monomial_basis(2, 2), (std::vector<Exponents>{{0, 0}, {0, 1}, {1, 0}, {0, 2}, {1, 1}, {2, 0}}));
    EXPECT_EQ(vn::monomials_of_degree(3, 2),
              (std::vector<Exponents>{{0, 0, 2}, {0, 1, 1}, {0, 2, 0}, {1, 0, 1}, {1, 1, 0}, {2, 0, 0}}));
    // Zero variables give one empty exponent vector; degree 0 gives the all-zero vector.
    EXPECT_EQ(vn::monomial_basis(0, 3), (std::vector<Exponents>{Exponents{}}));
    EXPECT_EQ(vn::monomial_basis(4, 0), (std::vector<Exponents>{{0, 0, 0, 0}}));
    // With no variables no monomial reaches degree 2.
    EXPECT_TRUE(vn::monomials_of_degree(0, 2).empty());
    EXPECT_EQ(vn::monomials_of_degree(1, 5), (std::vector<Exponents>{{5}}));
}

TEST(MonomialBasis, CountsAreBinomialAndEachDegreeIsSortedAndComplete) {
    for (std::uint64_t n = 1; n <= 4; ++n)
        for (std::uint32_t d = 0; d <= 6; ++d) {
            auto basis = vn::monomial_basis(n, d);
            // For n = 2 and d = 2 this is C(4, 2) = 6, the list at the lexicographic test.
            EXPECT_EQ(basis.size(), binomial(n + d, d)) << n << " " << d;
            for (std::size_t k = 1; k < basis.size(); ++k) {
                auto a = vn::total_degree(basis[k - 1]), b = vn::total_degree(basis[k]);
                EXPECT_TRUE(a < b || (a == b && basis[k - 1] < basis[k]));
            }
            auto level = vn::monomials_of_degree(n, d);
            // Monomials of exactly degree d number C(n+d-1, d); for n = 3 and d = 2 that is 6.
            EXPECT_EQ(level.size(), binomial(n + d - 1, d));
        }
}

TEST(MonomialBasis, ManyVariablesNeedNoDeepRecursion) {
    // A million variables at degree 0 must not exhaust the stack.
    auto constant = vn::monomial_basis(1000000, 0);
    ASSERT_EQ(constant.size(), 1u);
    EXPECT_EQ(constant[0].size(), 1000000u);
    auto level = vn::monomials_of_degree(3000, 1);
    ASSERT_EQ(level.size(), 3000u);
    // The first degree-1 monomial puts its 1 last and the final one puts it first.
    EXPECT_EQ(level.front().back(), 1u);
    EXPECT_EQ(level.back().front(), 1u);
}

// ---- the polynomial document -----------------------------------------------

static std::expected<Polynomial, std::string> parse(const char* text) {
    // Every test document is valid JSON, so failures come only from the polynomial reader.
    auto v = vn::doc::parse<vn::doc::Value>(text);
    EXPECT_TRUE(v.has_value()) << text;
    return vn::doc::parse_polynomial_json(*v);
}

TEST(PolynomialDoc, ReadsTermsThroughAddTerm) {
    // The two [1,0] terms cancel, 1e-16 is dropped and the unknown key "x" is ignored, leaving
    // only [0,2].
    auto p = parse(R"({"n_vars":2,"terms":[[[1,0],2.5],[[0,2],3],[[1,0],-2.5],[[2,0],1e-16]],"x":1})");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->n_vars, 2u);
    ASSERT_EQ(p->terms.size(), 1u);
    EXPECT_EQ(p->terms.at({0, 2}), 3.0);
    auto zero = parse(R"({"terms":[],"n_vars":0})");
    ASSERT_TRUE(zero);
    EXPECT_TRUE(zero->terms.empty());
    auto wide = parse(R"({"n_vars":1,"terms":[[[4294967298],1]]})");  // 2^32 + 2
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->terms.begin()->first, Exponents{2});
}

TEST(PolynomialDoc, MessagesInCheckOrder) {
    struct Case {
        const char* doc;
        const char* message;
    };
    // The first failing check wins. An array, a float, a negative value or 1e0 for n_vars all read
    // as missing, ahead of any fault in terms. The exponent length is checked before the
    // coefficient type.
    const Case cases[] = {
        {R"([])", "polynomial.n_vars missing"},
        {R"({"terms":[]})", "polynomial.n_vars missing"},
        {R"({"n_vars":2.0,"terms":[]})", "polynomial.n_vars missing"},
        {R"({"n_vars":-1,"terms":[]})", "polynomial.n_vars missing"},
        {R"({"n_vars":1e0,"terms":"x"})", "polynomial.n_vars missing"},
        {R"({"n_vars":1})", "polynomial.terms missing or not array"},
        {R"({"n_vars":1,"terms":{}})", "polynomial.terms missing or not array"},
        {R"({"n_vars":1,"terms":[5]})", "term must be [deg_vec, coef]"},
        {R"({"n_vars":1,"terms":[[[1],1,2]]})", "term must have two elements"},
        {R"({"n_vars":1,"terms":[[[1]]]})", "term must have two elements"},
        {R"({"n_vars":1,"terms":[[1,1]]})", "deg_vec missing"},
        {R"({"n_vars":1,"terms":[[[-1],1]]})", "deg entry must be a u64"},
        {R"({"n_vars":1,"terms":[[[1.5],1]]})", "deg entry must be a u64"},
        {R"({"n_vars":1,"terms":[[[1,-1],"c"]]})", "deg entry must be a u64"},
        {R"({"n_vars":2,"terms":[[[1],"c"]]})", "deg vector has 1 entries, expected 2"},
        {R"({"n_vars":1,"terms":[[[1],"c"]]})", "coef must be a number"},
        {R"({"n_vars":1,"terms":[[[1],1],[[1],null]]})", "coef must be a number"},
    };
    for (const auto& c : cases) {
        auto p = parse(c.doc);
        ASSERT_FALSE(p) << c.doc;
        EXPECT_EQ(p.error(), c.message) << c.doc;
    }
}
