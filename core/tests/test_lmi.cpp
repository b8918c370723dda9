/*
 * Tests the routines declared in lmi.hpp: exact error messages for mis-shaped or non-positive
 * arguments, the layout of the semidefinite program built for continuous-time stability, and
 * one-dimensional cases with known answers.
 */
#include <gtest/gtest.h>

#include "energy_certificate/lmi/lmi.hpp"

using namespace vn;

TEST(Lmi, ArgumentMessages) {
    const Mat a23 = Mat::Zero(2, 3), I2 = Mat::Identity(2, 2), b = Mat::Ones(2, 1), c = Mat::Ones(1, 2);
    EXPECT_EQ(continuous_time_energy_function(a23).error(), "A must be square; got 2×3");
    EXPECT_EQ(discrete_time_energy_function(a23).error(), "A must be square; got 2×3");
    EXPECT_EQ(continuous_time_state_feedback(a23, b).error(), "A must be square; got 2×3");
    EXPECT_EQ(continuous_time_state_feedback(-I2, Mat::Ones(3, 1)).error(),
              "B must have 2 rows (matching state dim); got 3");
    const Mat d = Mat::Zero(1, 1);
    EXPECT_EQ(hinf_analysis_with_slack(-I2, b, c, d, 0.0, 1e-3).error(), "gamma must be strictly positive");
    EXPECT_EQ(hinf_analysis_with_slack(-I2, b, c, d, 1.0, 0.0).error(), "epsilon must be strictly positive");
    EXPECT_EQ(hinf_analysis_with_slack(a23, b, c, d, 1.0, 1e-3).error(), "A must be square (2×2); got 2×3");
    EXPECT_EQ(hinf_analysis_with_slack(-I2, Mat::Ones(3, 1), c, d, 1.0, 1e-3).error(), "B must have 2 rows; got 3");
    EXPECT_EQ(hinf_analysis_with_slack(-I2, b, Mat::Ones(1, 3), d, 1.0, 1e-3).error(), "C must have 2 columns; got 3");
    EXPECT_EQ(hinf_analysis_with_slack(-I2, b, c, Mat::Zero(2, 1), 1.0, 1e-3).error(), "D must be 1×1; got 2×1");
    // A 0×0 A is refused for its dimension, not as non-square.
    EXPECT_EQ(continuous_time_energy_function(Mat(0, 0)).error(), "the state dimension n must be at least 1");
}

TEST(Lmi, ContinuousProgramLayout) {
    Mat a(2, 2);
    a << -1, 2, 0, -3;
    // For A = [[-1, 2], [0, -3]], A + Aᵀ + I = [[-1, 2], [2, -5]], so b holds 1, -2 and 5 for the
    // three upper-triangle pairs. That gives three constraints, and the blocks are 4×4.
    const SdpProblem p = *build_continuous_stability_sdp(a);
    ASSERT_EQ(p.m(), 3u);
    EXPECT_EQ(p.n(), 4u);
    // b_ij = −(A + Aᵀ + I)[i][j] for (0,0), (0,1), (1,1)
    EXPECT_EQ(p.b, (std::vector<double>{1.0, -2.0, 5.0}));
    // pair (0, 1): symmetric unit of X₂₂[0][1]
    EXPECT_EQ(p.a[1](2, 3), 0.5);
    EXPECT_EQ(p.a[1](3, 2), 0.5);
    // ⟨F_01, Y⟩ = (AᵀY + YA)[0][1] for a symmetric Y
    Mat y(2, 2);
    y << 2, 0.5, 0.5, 1;
    const Mat l = a.transpose() * y + y * a;
    // The constraint matrix's top-left block, paired with a symmetric Y, must reproduce the
    // Lyapunov entry being constrained.
    EXPECT_NEAR((p.a[1].topLeftCorner(2, 2).array() * y.array()).sum(), l(0, 1), 1e-14);
}

TEST(Lmi, ScalarExamples) {
    auto c = continuous_time_energy_function(-Mat::Identity(1, 1));
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->is_stable);
    // For A = -1, AᵀP + PA = -2p, so the decay rate is 2p within a relative 1e-6.
    EXPECT_NEAR(c->min_decay_rate, 2 * c->p(0, 0), 1e-6 * c->p(0, 0));
    auto f = continuous_time_state_feedback(Mat::Identity(1, 1), Mat::Identity(1, 1));
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->is_stabilizable);
    // For A = B = 1 the closed loop 1 + k is stable only when k < -1.
    EXPECT_LT(f->k(0, 0), -1.0);
}
