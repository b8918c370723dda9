/*
 * Tests the dense linear-algebra helpers: a Cholesky solve, a symmetric eigendecomposition, a
 * solver for A·X + X·A = Q with symmetric A, and the short scientific number format their messages
 * use. Inputs come from seeded generators, so every run sees the same matrices. garbage_above
 * shows whether a routine reads anything but the lower triangle. Failure tables list inputs whose
 * problems overlap, so each case proves which check fires first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "thermo_linalg.hpp"

using namespace vn::thermo;

namespace {

Matrix gaussian(Eigen::Index rows, Eigen::Index cols, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::normal_distribution<double> normal;
    Matrix m(rows, cols);
    // Fills the matrix in storage order from a fixed seed, so one seed always gives one matrix.
    for (double& x : m.reshaped()) x = normal(gen);
    return m;
}

Matrix spd(Eigen::Index n, unsigned seed) {
    const Matrix m = gaussian(n, n, seed);
    return m * m.transpose() + static_cast<double>(n) * Matrix::Identity(n, n);
}

Matrix symmetric(Eigen::Index n, unsigned seed) {
    const Matrix m = gaussian(n, n, seed);
    // Averaging with the transpose makes the result exactly symmetric.
    return (m + m.transpose()) / 2;
}

// Upper triangle overwritten with values that must never be read.
Matrix garbage_above(Matrix a) {
    for (Eigen::Index j = 1; j < a.cols(); ++j)
        for (Eigen::Index i = 0; i < j; ++i) a(i, j) = 1e300 * ((i + j) % 2 ? 1 : -1);
    return a;
}

// Turns a result into its error text, or "(success)", so expected failures compare as plain
// strings.
std::string failure_of(const auto& result) { return result ? std::string("(success)") : result.error(); }

const std::string not_pd = "matrix is not positive definite (Cholesky failed)";

}  // namespace

TEST(CholeskySolve, SolvesRandomSystemsOfSeveralSizes) {
    for (Eigen::Index n : {1, 2, 7, 64, 129}) {
        const Matrix a = spd(n, 1 + n), b = gaussian(n, 3, 2 + n);
        const auto x = cholesky_solve(a, b);
        ASSERT_TRUE(x) << x.error();
        // The residual bound is relative to ‖b‖, so it holds across all sizes up to 129.
        EXPECT_LT((a * *x - b).norm(), 1e-10 * b.norm()) << "n=" << n;
    }
}

TEST(CholeskySolve, ReadsOnlyTheLowerTriangle) {
    const Matrix a = spd(9, 3), b = gaussian(9, 2, 4);
    const auto full = cholesky_solve(a, b), lower = cholesky_solve(garbage_above(a), b);
    ASSERT_TRUE(full && lower);
    // This is exact equality, not a tolerance, because the upper triangle must not enter the
    // arithmetic at all.
    EXPECT_EQ(*full, *lower);
}

// Shape checks come before factorization, so a 2×3 A with a 5-row b reports squareness first. A
// zero pivot, an indefinite or negative definite matrix, and a NaN on or below the diagonal all
// give the same not-positive-definite message, never NaN output.
TEST(CholeskySolve, FailuresInTheirOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Matrix psd(2, 2), indefinite(2, 2), nan_pivot = spd(3, 5), nan_below = spd(3, 5);
    psd << 1, 1, 1, 1;  // second pivot exactly zero
    // Its eigenvalues are 3 and −1.
    indefinite << 1, 2, 2, 1;
    nan_pivot(1, 1) = nan;
    nan_below(2, 0) = nan;
    const struct {
        Matrix a, b;
        std::string message;
    } cases[] = {
        {Matrix::Zero(2, 3), Matrix::Zero(5, 1), "A must be square, got 2x3"},
        {Matrix::Identity(3, 3), Matrix::Zero(2, 1), "b has 2 rows, A is 3x3"},
        {psd, Matrix::Ones(2, 1), not_pd},
        {indefinite, Matrix::Ones(2, 1), not_pd},
        {-Matrix::Identity(4, 4), Matrix::Ones(4, 1), not_pd},
        {nan_pivot, Matrix::Ones(3, 1), not_pd},
        {nan_below, Matrix::Ones(3, 1), not_pd},
    };
    for (const auto& c : cases) EXPECT_EQ(failure_of(cholesky_solve(c.a, c.b)), c.message);
}

// Empty shapes succeed: a 0×0 A yields a 0×4 solution, and a b with no columns yields an empty
// one.
TEST(CholeskySolve, EmptyShapes) {
    const auto x = cholesky_solve(Matrix(0, 0), Matrix(0, 4));
    ASSERT_TRUE(x);
    EXPECT_EQ(x->rows(), 0);
    EXPECT_EQ(x->cols(), 4);
    const auto none = cholesky_solve(spd(3, 6), Matrix(3, 0));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->cols(), 0);
}

TEST(SymmetricEigh, DiagonalIsSortedWithItsUnitVectors) {
    // Values come back ascending, and the absolute values allow either sign for each eigenvector.
    const auto eig = symmetric_eigh(Vector{{3.0, 1.0, 2.0}}.asDiagonal().toDenseMatrix());
    ASSERT_TRUE(eig);
    EXPECT_EQ(eig->values, (Vector{{1.0, 2.0, 3.0}}));
    const Eigen::Index unit[] = {1, 2, 0};  // e2, e3, e1
    for (Eigen::Index k = 0; k < 3; ++k)
        EXPECT_EQ(eig->vectors.col(k).cwiseAbs(), Matrix::Identity(3, 3).col(unit[k])) << "column " << k;
}

TEST(SymmetricEigh, DecomposesRandomMatrices) {
    for (Eigen::Index n : {1, 2, 5, 40, 200}) {
        const Matrix a = symmetric(n, 10 + n);
        const auto eig = symmetric_eigh(garbage_above(a));
        ASSERT_TRUE(eig);
        const Matrix& v = eig->vectors;
        // The tolerance scales with n and ‖A‖. The residual uses the intact a, while the
        // decomposition saw only its lower triangle.
        EXPECT_LT((a * v - v * eig->values.asDiagonal()).norm(), 1e-12 * n * a.norm()) << "n=" << n;
        EXPECT_LT((v.transpose() * v - Matrix::Identity(n, n)).norm(), 1e-12 * n);
        for (Eigen::Index k = 1; k < n; ++k) EXPECT_LE(eig->values[k - 1], eig->values[k]);
    }
}

// Unlike cholesky_solve, the eigendecomposition refuses an empty matrix.
TEST(SymmetricEigh, RefusesNonSquareAndEmpty) {
    EXPECT_EQ(failure_of(symmetric_eigh(Matrix::Zero(2, 3))), "A must be square, got 2x3");
    EXPECT_EQ(failure_of(symmetric_eigh(Matrix(0, 0))), "A must be at least 1x1, got 0x0");
}

// A NaN or infinity below the diagonal at (200, 1) is not reported as a failure: every value and
// vector comes back NaN.
TEST(SymmetricEigh, NonFiniteBelowTheDiagonalGivesNaNNotAFailure) {
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        Matrix a = symmetric(300, 7);
        a(200, 1) = bad;
        const auto eig = symmetric_eigh(a);
        ASSERT_TRUE(eig);
        EXPECT_EQ(eig->values.size(), 300);
        EXPECT_TRUE(eig->values.array().isNaN().all() && eig->vectors.array().isNaN().all());
    }
    Matrix above = Matrix::Identity(3, 3);
    above(0, 2) = std::numeric_limits<double>::quiet_NaN();  // never read
    const auto eig = symmetric_eigh(above);
    ASSERT_TRUE(eig);
    // A NaN above the diagonal is ignored, so the identity still gives eigenvalues of one.
    EXPECT_EQ(eig->values, Vector::Ones(3));
}

TEST(LyapunovSymmetric, NonFiniteDriftGivesNaN) {
    Matrix a = -Matrix::Identity(3, 3);
    // The infinity in a(1, 0) lies in the read triangle and turns every entry of X into NaN rather
    // than failing.
    a(1, 0) = a(0, 1) = std::numeric_limits<double>::infinity();
    const auto x = lyapunov_symmetric(a, Matrix::Identity(3, 3));
    ASSERT_TRUE(x);
    EXPECT_TRUE(x->array().isNaN().all());
}

TEST(LyapunovSymmetric, SolvesRandomEquations) {
    for (Eigen::Index n : {1, 3, 30, 150}) {
        // The shift moves the whole spectrum down by 3√n.
        const Matrix a = symmetric(n, 20 + n) - 3.0 * std::sqrt(n) * Matrix::Identity(n, n);  // stable drift
        const Matrix q = gaussian(n, n, 30 + n);  // not symmetric
        const auto x = lyapunov_symmetric(a, q);
        ASSERT_TRUE(x) << x.error();
        EXPECT_LT((a * *x + *x * a - q).norm(), 1e-11 * q.norm()) << "n=" << n;
    }
}

// Checks run in this order: A square, Q's shape, symmetry, emptiness, then the eigenvalue sums. A
// 0×0 A with a 2×2 Q therefore reports the shape, and skew with a 1×1 Q fails on shape before
// symmetry. skew's ‖A − Aᵀ‖_F is √8 ≈ 2.828. opposite's ascending eigenvalues −1 and 1 sum to zero
// at i=0, j=1.
TEST(LyapunovSymmetric, FailuresInTheirOrder) {
    Matrix opposite(2, 2), skew(2, 2);
    opposite << 0, 1, 1, 0;  // eigenvalues -1 and 1
    skew << 0, 1, -1, 0;
    const struct {
        Matrix a, q;
        std::string message;
    } cases[] = {
        {Matrix::Zero(2, 3), Matrix::Zero(7, 7), "A must be square, got 2x3"},
        {Matrix::Identity(3, 3), Matrix::Zero(3, 2), "Q must match A: got 3x2 vs 3x3"},
        {Matrix(0, 0), Matrix::Zero(2, 2), "Q must match A: got 2x2 vs 0x0"},
        {skew, Matrix::Zero(1, 1), "Q must match A: got 1x1 vs 2x2"},
        {skew, Matrix::Identity(2, 2),
         "non-symmetric A: ||A - A^T|| = 2.828e0 exceeds 1e-9*max(1, ||A||); the spectral method requires "
         "symmetric A \u2014 use the scipy path for general drift"},
        {Matrix(0, 0), Matrix(0, 0), "A must be at least 1x1, got 0x0"},
        {Matrix::Zero(1, 1), Matrix::Identity(1, 1), "singular Lyapunov operator: lambda_i + lambda_j ~= 0 (i=0, j=0)"},
        {Matrix::Zero(4, 4), Matrix::Identity(4, 4), "singular Lyapunov operator: lambda_i + lambda_j ~= 0 (i=0, j=0)"},
        {opposite, Matrix::Identity(2, 2), "singular Lyapunov operator: lambda_i + lambda_j ~= 0 (i=0, j=1)"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure_of(lyapunov_symmetric(c.a, c.q)), c.message);
}

TEST(LyapunovSymmetric, SymmetryToleranceIsRelativeToMaxOfOneAndTheNorm) {
    // ‖A − Aᵀ‖_F = √2·|e| for a single off-diagonal perturbation e.
    const auto with_asymmetry = [](double scale, double d) {
        Matrix a = scale * Matrix::Identity(2, 2);
        a(0, 1) += d / std::sqrt(2.0);
        return lyapunov_symmetric(a, Matrix::Identity(2, 2));
    };
    EXPECT_TRUE(with_asymmetry(0.5, 1e-10));
    // Only the first 41 characters are compared: the message up to just past the formatted norm.
    EXPECT_EQ(failure_of(with_asymmetry(0.5, 2e-9)).substr(0, 41), "non-symmetric A: ||A - A^T|| = 2.000e-9 e");
    EXPECT_TRUE(with_asymmetry(1e6, 1e-4));  // 1e-4 < 1e-9·‖A‖_F ≈ 1.4e-3
}

TEST(ShortScientific, ThreeDecimalsAndABareExponent) {
    // Exactly three digits follow the point, rounded to nearest: 1.23449e-5 gives 1.234 and 12346
    // gives 1.235e4. The exponent has no plus sign or padding, and infinity prints as inf.
    const std::pair<double, const char*> cases[] = {
        {2e-9, "2.000e-9"}, {1.23449e-5, "1.234e-5"}, {1.0, "1.000e0"},     {12346.0, "1.235e4"},
        {0.0, "0.000e0"},   {3e100, "3.000e100"},     {-4.5e-12, "-4.500e-12"}, {INFINITY, "inf"},
    };
    for (const auto& [x, text] : cases) EXPECT_EQ(short_scientific(x), text);
}
