/*
 * Tests vn::exp_bracket, whose ratio to exp must stay within 1e-8 of 1 over [-699, 699], and
 * vn::below_exp, whose decision must equal u < std::exp(x) exactly. That includes exact ties,
 * neighbouring doubles, and edge inputs such as -0, -inf, NaN and large positive x.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "metropolis.hpp"

namespace {

TEST(Metropolis, BracketIsTight) {
    std::mt19937_64 r(1);
    std::uniform_real_distribution<double> xs(-699.0, 699.0);
    for (int k = 0; k < 200000; ++k) {
        const double x = xs(r);
        EXPECT_NEAR(vn::exp_bracket(x) / std::exp(x), 1.0, 1e-8) << x;
    }
}

TEST(Metropolis, UphillTestIsTheLibraryExpDecision) {
    std::mt19937_64 r(2);
    std::uniform_real_distribution<double> xs(-40.0, 0.0), us(0.0, 1.0);
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    auto same = [](double u, double x) { EXPECT_EQ(vn::below_exp(u, x), u < std::exp(x)) << u << " " << x; };
    for (int k = 0; k < 100000; ++k) {
        const double x = xs(r);
        const double e = std::exp(x);
        // Exact ties and their neighbours go to the library exp.
        for (double u : {e, std::nextafter(e, 0.0), std::nextafter(e, 1.0), us(r), us(r) * e}) same(u, x);
    }
    for (double x : {0.0, -0.0, -1e-300, -699.9, -700.0, -745.0, -800.0, -inf, nan, 3.0, 710.0, inf})
        for (double u : {0.0, 0x1p-53, 0.5, 1.0 - 0x1p-53}) same(u, x);
}

}  // namespace
