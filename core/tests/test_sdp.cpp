/*
 * Tests the semidefinite programming parts: SdpProblem construction checks and their order,
 * symmetrize and the sparse symmetric form, the SymEig spectral helpers, NT scaling, the Lyapunov
 * solver, the step to the cone boundary, and solve_sdp itself. solve_sdp is checked on problems
 * with known answers and on planted problems whose optimal primal–dual pair is built first. It is
 * also checked on sparse against dense data, with the Nesterov–Todd direction, and on infeasible,
 * non-finite, empty and rank-deficient inputs. The last test compares the joint Newton solve on
 * the Schur system with a direct LU solve.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "energy_certificate/sdp/cone.hpp"
#include "energy_certificate/sdp/ipm.hpp"
#include "energy_certificate/sdp/nt.hpp"
#include "energy_certificate/sdp/problem.hpp"

using namespace vn;

namespace {

// Fills the matrix row by row, so a and b form the first row.
Mat m2(double a, double b, double c, double d) {
    Mat m(2, 2);
    m << a, b, c, d;
    return m;
}

// Returns "ok" or the construction error. a_free defaults to one empty row per constraint, so the
// free-variable checks pass when there are no free variables; the factory takes the same arguments
// in a different order.
std::string construction_message(Mat c, std::vector<Mat> a, std::vector<double> b,
                                 std::vector<std::vector<double>> a_free = {}, std::vector<double> c_free = {},
                                 std::optional<std::vector<SparseSym>> sp = std::nullopt) {
    if (a_free.empty()) a_free.resize(a.size());
    auto p = SdpProblem::new_with_free_optional_sparse(std::move(c), std::move(a), std::move(sp), std::move(c_free),
                                                       std::move(a_free), std::move(b));
    return p ? std::string("ok") : p.error();
}

}  // namespace

// Symmetry is checked within 1e-12: an off-diagonal gap of 2e-12 is rejected and one of 1e-12 is
// accepted. The expected order is C's shape, C's symmetry, A against b, the a_free count, the
// a_free row lengths against c_free, each A, then the sparse forms.
TEST(SdpProblem, ConstructionChecksInOrder) {
    const Mat I2 = Mat::Identity(2, 2);
    Mat asym = I2;
    asym(0, 1) = 2e-12;
    Mat tol = I2;
    tol(0, 1) = 1e-12;
    EXPECT_EQ(construction_message(Mat::Zero(2, 3), {}, {}), "C must be square, got 2×3");
    EXPECT_EQ(construction_message(asym, {}, {}), "C is not symmetric (within 1e-12)");
    EXPECT_EQ(construction_message(tol, {}, {}), "ok");
    EXPECT_EQ(construction_message(I2, {I2, I2}, {1, 2, 3}), "len(A) = 2 does not match len(b) = 3");
    EXPECT_EQ(construction_message(I2, {I2}, {1}, {{}, {}}), "len(a_free) = 2 does not match len(A) = 1");
    // a_free[0] has length 1 and matches c_free; a_free[1] has length 2 and is the first to
    // differ.
    EXPECT_EQ(construction_message(I2, {I2, I2}, {1, 1}, {{1.0}, {1.0, 2.0}}, {0.0}),
              "a_free[1] has length 2 but c_free has length 1");
    // index order first, shape before symmetry within one index
    EXPECT_EQ(construction_message(I2, {asym, Mat::Zero(3, 2)}, {1, 1}), "A[0] is not symmetric (within 1e-12)");
    EXPECT_EQ(construction_message(I2, {I2, Mat::Zero(3, 2)}, {1, 1}), "A[1] has shape 3×2, expected 2×2");
    EXPECT_EQ(construction_message(I2, {I2}, {1}, {}, {}, std::vector<SparseSym>{}),
              "len(a_sparse) = 0 doesn't match len(a) = 1");
    EXPECT_EQ(construction_message(I2, {I2}, {1}, {}, {}, std::vector<SparseSym>{SparseSym{{}, 3}}),
              "a_sparse[0].n = 3 doesn't match n = 2");
    EXPECT_TRUE(SdpProblem::create(I2, {}, {}).has_value());
}

TEST(SdpProblem, SymmetrizeAndSparseForms) {
    // symmetrize averages M and Mᵀ, so the off-diagonal becomes (2 + 4)/2 = 3.
    EXPECT_EQ(symmetrize(m2(1, 2, 4, 3)), m2(1, 3, 3, 3));
    // Repeated entries add, so (1,0) holds 2 + 1 = 3. Off-diagonal entries count on both sides,
    // which gives ⟨S, X⟩ = 1·1 + 2·3·5, and subtracting 2S leaves −2 and −6.
    SparseSym s{{{1, 0, 2.0}, {0, 0, 1.0}, {1, 0, 1.0}}, 2};
    const Mat x = m2(1, 5, 5, 7);
    EXPECT_DOUBLE_EQ(s.inner(x), 1.0 + 2 * 3.0 * 5.0);
    Mat m = Mat::Zero(2, 2);
    s.sub_scaled_from(m, 2.0);
    EXPECT_EQ(m, m2(-2, -6, -6, 0));
}

TEST(SymEig, SpectralEdgeCases) {
    Mat d = Mat::Zero(3, 3);
    d.diagonal() << 3, -1, 2;
    const SymEig e = SymEig::of(d);
    // Eigenvalues come in ascending order with their vector columns in the same order, so the −1
    // from row 1 gives column 0 a unit entry in row 1.
    EXPECT_EQ(e.values, (std::vector<double>{-1, 2, 3}));
    EXPECT_NEAR(std::abs(e.vectors(1, 0)), 1.0, 1e-15);
    EXPECT_NEAR(std::abs(e.vectors(2, 1)), 1.0, 1e-15);
    EXPECT_NEAR(std::abs(e.vectors(0, 2)), 1.0, 1e-15);

    const Mat q = m2(std::sqrt(0.5), -std::sqrt(0.5), std::sqrt(0.5), std::sqrt(0.5));
    // sqrt treats the eigenvalue −1e-9 as zero, which gives Q·diag(2, 0)·Qᵀ.
    const Mat a = q * Eigen::Vector2d(4, -1e-9).asDiagonal() * q.transpose();
    const Mat expect = q * Eigen::Vector2d(2, 0).asDiagonal() * q.transpose();
    EXPECT_LT((SymEig::of(a).sqrt() - expect).norm(), 1e-12);
    // A zero spectrum inverted with the floor 1e-14 gives 1e14·I.
    EXPECT_LT((SymEig::of(Mat::Zero(2, 2)).inverse(1e-14) - 1e14 * Mat::Identity(2, 2)).norm(), 1e-2);
    EXPECT_LT((SymEig::of(Mat::Identity(3, 3)).inv_sqrt(1e-14) - Mat::Identity(3, 3)).norm(), 1e-15);

    // Symmetric only up to rounding: same as the exact average.
    Mat r = m2(2, 1, 1 + 1e-15, 3);
    const SymEig e1 = SymEig::of(r), e2 = SymEig::of(symmetrize(r));
    EXPECT_EQ(e1.values, e2.values);
    EXPECT_EQ(e1.vectors, e2.vectors);
}

TEST(NtScaling, KnownScalingsAndLyapunov) {
    const Mat I = Mat::Identity(3, 3);
    auto s = nt_scaling(I, I, 1e-14);
    EXPECT_LT((s.w - I).norm(), 1e-14);
    EXPECT_LT((s.w_inv - I).norm(), 1e-14);
    s = nt_scaling(4 * I, I, 1e-14);
    EXPECT_LT((s.w - 2 * I).norm(), 1e-14);
    const LyapSolver l(SymEig::of(m2(1, 0, 0, 2)), 1e-14);
    EXPECT_LT((l.solve_regularised(Mat::Identity(2, 2), 0.0) - m2(0.5, 0, 0, 0.25)).norm(), 1e-15);
    // H_NT(W, W⁻¹, M) is symmetric
    const Mat w = m2(2, 1, 1, 3), m = m2(1, 2, 3, 4);
    const Mat h = H_NT(w, w.inverse(), m);
    EXPECT_LT((h - h.transpose()).norm(), 1e-14);
}

TEST(StepToBoundary, NeverFullStepWithoutBoundary) {
    const Mat I = Mat::Identity(2, 2);
    // With no boundary ahead the step reported is 1. From 4I along −2I the boundary is met at 4/2
    // = 2, and lambda is −2/4.
    auto s = step_to_boundary(I, I, 1e-14);
    EXPECT_EQ(s.s, 1.0);
    s = step_to_boundary(4 * I, -2 * I, 1e-14);
    EXPECT_NEAR(s.s, 2.0, 1e-14);
    EXPECT_NEAR(s.lambda, -0.5, 1e-14);
}

// ---- solver on problems with known answers --------------------------------

TEST(SolveSdp, OneByOne) {
    // Minimise x subject to x = 1 and x ≥ 0: the answer is x = 1, y = 1 and z = c − y = 0.
    auto p = SdpProblem::create(Mat::Ones(1, 1), {Mat::Ones(1, 1)}, {1.0});
    ASSERT_TRUE(p);
    const SdpSolution s = solve_sdp(*p);
    EXPECT_EQ(s.status, SdpStatus::Optimal);
    EXPECT_NEAR(s.x(0, 0), 1.0, 1e-7);
    EXPECT_NEAR(s.y[0], 1.0, 1e-7);
    EXPECT_NEAR(s.z(0, 0), 0.0, 1e-7);
    EXPECT_NEAR(s.primal_objective, 1.0, 1e-7);
    EXPECT_NEAR(s.dual_objective, 1.0, 1e-7);
}

TEST(SolveSdp, MaxIterZeroReturnsStartingPoint) {
    auto p = SdpProblem::create(Mat::Ones(1, 1), {Mat::Ones(1, 1)}, {1.0});
    SdpOptions o;
    o.max_iter = 0;
    // With no iterations the starting point comes back: x = 10√2, z = 10, mu = x·z and infinite
    // residuals, and the count still reads 1.
    const SdpSolution s = solve_sdp(*p, o);
    EXPECT_EQ(s.status, SdpStatus::IterationLimit);
    EXPECT_EQ(s.iterations, 1u);
    const double xi = std::sqrt(2.0) * 10, eta = 10;
    EXPECT_DOUBLE_EQ(s.x(0, 0), xi);
    EXPECT_DOUBLE_EQ(s.z(0, 0), eta);
    EXPECT_DOUBLE_EQ(s.mu, xi * eta);
    EXPECT_TRUE(std::isinf(s.primal_residual) && std::isinf(s.dual_residual));
    EXPECT_EQ(s.free_residual, 0.0);
}

// λ_max(A) = min t s.t. tI − A ⪰ 0, in standard form as the dual of
// max ⟨A, X⟩ s.t. tr X = 1: min ⟨−A, X⟩ s.t. ⟨I, X⟩ = 1 has optimum −λ_max.
TEST(SolveSdp, LargestEigenvalue) {
    std::mt19937_64 g(7);
    std::normal_distribution<double> nd;
    for (int n : {3, 6, 10}) {
        Mat a = Mat::NullaryExpr(n, n, [&] { return nd(g); });
        a = symmetrize(a);
        auto p = SdpProblem::create(-a, {Mat::Identity(n, n)}, {1.0});
        const SdpSolution s = solve_sdp(*p);
        const double lmax = SymEig::of(a).values.back();
        EXPECT_EQ(s.status, SdpStatus::Optimal);
        EXPECT_NEAR(-s.primal_objective, lmax, 1e-6 * std::max(1.0, std::abs(lmax)));
        // b = 1, so the dual value y equals the optimum −λ_max.
        EXPECT_NEAR(s.y[0], -lmax, 1e-6 * std::max(1.0, std::abs(lmax)));
    }
}

namespace {

// A random problem with a known strictly complementary primal–dual pair:
// X* = Q·diag(λ, 0)·Qᵀ and Z* = Q·diag(0, ζ)·Qᵀ share eigenvectors, rank r
// and n − r; b = A(X*) + B·x*, C = Z* + Σ y*_i·A_i, c_free = Bᵀ·y*.
struct Planted {
    SdpProblem problem;
    // The optimum bᵀy*, which holds because X* and Z* have disjoint spectra, so ⟨X*, Z*⟩ = 0.
    double optimum;
};

Planted planted(int n, int m, int k, unsigned seed, bool sparse_forms = false) {
    std::mt19937_64 g(seed);
    std::normal_distribution<double> nd;
    std::uniform_real_distribution<double> ud(0.5, 2.0);
    // The QR factor of a Gaussian matrix is orthogonal, and its columns are the eigenvectors
    // shared by X* and Z*.
    const Mat q = Eigen::HouseholderQR<Mat>(Mat::NullaryExpr(n, n, [&] { return nd(g); })).householderQ();
    const int r = n / 2;
    Vec lx = Vec::Zero(n), lz = Vec::Zero(n);
    // The first n/2 eigenvalues go to X* and the rest to Z*, each drawn from [0.5, 2), so the pair
    // is strictly complementary.
    for (int i = 0; i < n; ++i) (i < r ? lx(i) : lz(i)) = ud(g);
    const Mat xs = q * lx.asDiagonal() * q.transpose(), zs = q * lz.asDiagonal() * q.transpose();
    std::vector<Mat> a(m);
    std::vector<double> b(m);
    const Vec ys = Vec::NullaryExpr(m, [&] { return nd(g); });
    const Vec xfs = Vec::NullaryExpr(k, [&] { return nd(g); });
    Mat bf = Mat::NullaryExpr(m, k, [&] { return nd(g); });
    Mat c = zs;
    for (int i = 0; i < m; ++i) {
        a[i] = symmetrize(Mat::NullaryExpr(n, n, [&] { return nd(g); }));
        c += ys(i) * a[i];
    }
    c = symmetrize(c);
    std::vector<std::vector<double>> af(m, std::vector<double>(k));
    for (int i = 0; i < m; ++i) {
        // b_i = ⟨A_i, X*⟩ + B_i·x*; summing the elementwise product gives the Frobenius inner
        // product.
        b[i] = (a[i].array() * xs.array()).sum() + bf.row(i).dot(xfs);
        for (int j = 0; j < k; ++j) af[i][j] = bf(i, j);
    }
    const Vec cf = bf.transpose() * ys;
    std::optional<std::vector<SparseSym>> sp;
    if (sparse_forms) {
        sp.emplace();
        for (const Mat& ai : a) sp->push_back(sparse_from_dense(ai));
    }
    // ⟨C, X*⟩ + c_freeᵀx* expands to ⟨Z*, X*⟩ + Σ y*_i(⟨A_i, X*⟩ + B_i·x*) = bᵀy*; with no
    // constraints the optimum is 0.
    const double opt = b.empty() ? 0.0 : Eigen::Map<const Vec>(b.data(), m).dot(ys);
    auto p = SdpProblem::new_with_free_optional_sparse(c, a, sp, std::vector<double>(cf.data(), cf.data() + k), af, b);
    return {std::move(*p), opt};
}

// Both objectives must be within 1e-6 relative of the optimum. The primal residual ‖b − A(X) −
// B·x_free‖ and the dual residual ‖C − Z − Σ y_i A_i‖ are recomputed from the iterate and must be
// within 1e-8 scaled, with 1% slack. X and Z must have no eigenvalue below −1e-9.
void expect_optimal(const Planted& pl, const SdpSolution& s, std::uint64_t max_iterations) {
    EXPECT_EQ(s.status, SdpStatus::Optimal);
    EXPECT_LT(s.iterations, max_iterations);
    EXPECT_NEAR(s.primal_objective, pl.optimum, 1e-6 * std::max(1.0, std::abs(pl.optimum)));
    EXPECT_NEAR(s.dual_objective, pl.optimum, 1e-6 * std::max(1.0, std::abs(pl.optimum)));
    // feasibility checked afresh on the returned iterate
    const SdpProblem& p = pl.problem;
    const double nb = Eigen::Map<const Vec>(p.b.data(), p.m()).norm();
    Mat rd = p.c - s.z;
    for (std::size_t i = 0; i < p.m(); ++i) rd -= s.y[i] * p.a[i];
    double rp2 = 0.0;
    for (std::size_t i = 0; i < p.m(); ++i) {
        double v = p.b[i] - (p.a[i].array() * s.x.array()).sum();
        for (std::size_t j = 0; j < p.k(); ++j) v -= p.a_free[i][j] * s.x_free[j];
        rp2 += v * v;
    }
    EXPECT_LE(std::sqrt(rp2), 1e-8 * (1 + nb) * 1.01);
    EXPECT_LE(rd.norm(), 1e-8 * (1 + p.c.norm()) * 1.01);
    EXPECT_GT(SymEig::of(s.x).min(), -1e-9);
    EXPECT_GT(SymEig::of(s.z).min(), -1e-9);
}

}  // namespace

struct Shape {
    int n, m, k;
};

const Shape kPlantedShapes[] = {{5, 4, 0}, {10, 20, 0}, {20, 60, 0}, {6, 8, 2}, {8, 12, 3}, {4, 3, 0}};

// Seeds 1 to 24 cover the six shapes four times each, and every solve must finish in fewer than 40
// iterations.
TEST(SolveSdp, PlantedPairsReachOptimal) {
    unsigned seed = 1;
    for (const Shape sh : kPlantedShapes)
        for (int rep = 0; rep < 4; ++rep, ++seed) {
            SCOPED_TRACE(::testing::Message() << "n=" << sh.n << " m=" << sh.m << " k=" << sh.k << " seed=" << seed);
            const Planted pl = planted(sh.n, sh.m, sh.k, seed);
            expect_optimal(pl, solve_sdp(pl.problem), 40);
        }
}

TEST(SolveSdp, SparsePathAgreesWithDense) {
    for (unsigned seed : {11u, 12u}) {
        // The same planted problem with and without sparse forms of A, since planted draws the
        // same numbers either way.
        const Planted dense = planted(6, 8, 1, seed), sparse = planted(6, 8, 1, seed, true);
        SdpOptions o;
        o.max_iter = 8;  // compare iterates mid-run, before the stopping test decides
        const SdpSolution a = solve_sdp(dense.problem, o), b = solve_sdp(sparse.problem, o);
        EXPECT_LT((a.x - b.x).norm(), 1e-9 * (1 + a.x.norm()));
        EXPECT_LT((a.z - b.z).norm(), 1e-9 * (1 + a.z.norm()));
        const SdpSolution fa = solve_sdp(dense.problem), fb = solve_sdp(sparse.problem);
        EXPECT_EQ(fa.status, SdpStatus::Optimal);
        // Run to the end, both paths must also take the same number of iterations.
        EXPECT_EQ(fa.iterations, fb.iterations);
        EXPECT_NEAR(fa.primal_objective, fb.primal_objective, 1e-9 * (1 + std::abs(fa.primal_objective)));
    }
}

// The Nesterov–Todd direction solves the same problems as the default one,
// with its default regularisation and with a lighter one.
TEST(SolveSdp, NesterovToddDirectionReachesOptimal) {
    for (const double reg : {1.0, 0.1}) {
        // Seeds restart at 1 for each regularisation, so both settings solve the same problems as
        // the default direction.
        unsigned seed = 1;
        for (const Shape sh : kPlantedShapes)
            for (int rep = 0; rep < 4; ++rep, ++seed) {
                SCOPED_TRACE(::testing::Message()
                             << "nt_reg=" << reg << " n=" << sh.n << " m=" << sh.m << " k=" << sh.k << " seed=" << seed);
                const Planted pl = planted(sh.n, sh.m, sh.k, seed);
                SdpOptions o;
                o.use_nt = true;
                o.nt_reg = reg;
                expect_optimal(pl, solve_sdp(pl.problem, o), 40);
            }
    }
}

TEST(SolveSdp, InfeasibleNeverOptimal) {
    for (int n : {1, 3}) {
        // ⟨I, X⟩ = −1 cannot hold for X ⪰ 0, and the test rules out only Optimal.
        auto p = SdpProblem::create(Mat::Zero(n, n), {Mat::Identity(n, n)}, {-1.0});
        const SdpSolution s = solve_sdp(*p);
        EXPECT_NE(s.status, SdpStatus::Optimal);
    }
}

TEST(SolveSdp, NonFiniteDataStopsAtOnce) {
    Mat c = Mat::Identity(2, 2);
    c(0, 0) = std::nan("");
    auto p = SdpProblem::create(c, {Mat::Identity(2, 2)}, {1.0});
    const SdpSolution s = solve_sdp(*p);
    // A NaN in C stops the solver after its first iteration with NumericalFailure.
    EXPECT_EQ(s.status, SdpStatus::NumericalFailure);
    EXPECT_EQ(s.iterations, 1u);
}

TEST(SolveSdp, NoConstraintsAndEmptyBlock) {
    auto p = SdpProblem::create(Mat::Identity(2, 2), {}, {});
    const SdpSolution s = solve_sdp(*p);
    EXPECT_EQ(s.status, SdpStatus::Optimal);
    // Without constraints, minimising ⟨I, X⟩ over X ⪰ 0 drives X towards 0.
    EXPECT_LT(s.x.norm(), 1e-7);
    auto e = SdpProblem::create(Mat(0, 0), {}, {});
    ASSERT_TRUE(e);
    const SdpSolution se = solve_sdp(*e);
    // A 0×0 block passes construction, but the solver reports NumericalFailure without iterating.
    EXPECT_EQ(se.status, SdpStatus::NumericalFailure);
    EXPECT_EQ(se.iterations, 0u);
}

// More free variables than the constraints can tell apart: the free block is
// singular, the minimum-norm solve still converges, and a free variable no
// constraint mentions stays at zero.
TEST(SolveSdp, RankDeficientFreeBlock) {
    const Mat I = Mat::Identity(2, 2);
    Mat e01 = Mat::Zero(2, 2);
    e01(0, 1) = e01(1, 0) = 0.5;
    // ⟨I,X⟩ + x0 + x1 = 3 (x0, x1 enter only as a sum), ⟨E01,X⟩ = 0.2; min ⟨I,X⟩ + x0 + x1 → 3
    auto p = SdpProblem::new_with_free_optional_sparse(I, {I, e01}, std::nullopt, {1.0, 1.0, 0.0},
                                                       {{1.0, 1.0, 0.0}, {0.0, 0.0, 0.0}}, {3.0, 0.2});
    ASSERT_TRUE(p);
    const SdpSolution s = solve_sdp(*p);
    EXPECT_EQ(s.status, SdpStatus::Optimal);
    EXPECT_NEAR(s.x_free[0], s.x_free[1], 1e-9);
    // The third free variable has no coefficients anywhere and stays exactly 0.
    EXPECT_EQ(s.x_free[2], 0.0);
    EXPECT_NEAR(s.primal_objective, 3.0, 1e-6);
}

TEST(JointNewton, FreeBlockMatchesDirectSolveAndRefinementStops) {
    std::mt19937_64 g(3);
    std::normal_distribution<double> nd;
    const int m = 6, k = 2;
    Mat a = Mat::NullaryExpr(m, m, [&] { return nd(g); });
    const Mat M = a * a.transpose() + Mat::Identity(m, m);
    const Mat B = Mat::NullaryExpr(m, k, [&] { return nd(g); });
    const FreeBasis fb = FreeBasis::of(B);
    SchurSystem s;
    ASSERT_TRUE(s.factorise(M, fb));
    const Vec r = Vec::NullaryExpr(m, [&] { return nd(g); }), rf = Vec::NullaryExpr(k, [&] { return nd(g); });
    // The pair solves M·dy + B·dx = r with Bᵀ·dy = rf. Eliminating dy gives (BᵀM⁻¹B)·dx = BᵀM⁻¹r −
    // rf, which is the direct solve below.
    const auto [dy, dx] = solve_joint_newton(s, r, rf, 3);
    // the same system solved by LU on S_yy
    const Mat N = M.lu().solve(B);
    const Mat syy = B.transpose() * N;
    const Vec y0 = M.lu().solve(r);
    const Vec dx2 = syy.lu().solve(B.transpose() * y0 - rf);
    EXPECT_LT((dx - dx2).norm(), 1e-10);
    EXPECT_LT((dy - (y0 - N * dx2)).norm(), 1e-10);
    SchurSystem e;
    Mat sing = Mat::Zero(2, 2);
    // A zero matrix with no free columns cannot be factorised, so factorise returns false.
    EXPECT_FALSE(e.factorise(sing, FreeBasis::of(Mat(2, 0))));
}
