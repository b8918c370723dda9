// Primal–dual interior-point solver for SdpProblem: Mehrotra-type
// predictor–corrector steps on the default (X·ΔZ·Z⁻¹) direction or on the
// Nesterov–Todd direction, with free variables eliminated from the Schur system.
#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "energy_certificate/sdp/problem.hpp"

namespace vn {

struct SdpOptions {
    std::uint64_t max_iter = 100;
    double tol_primal = 1e-8;
    double tol_dual = 1e-8;
    double tol_mu = 1e-8;
    double step_fraction = 0.98;
    double eig_floor = 1e-14;
    double nt_reg = 1.0;
    std::optional<std::tuple<double, double, double>> nt_reg_schedule;  // (scale, floor, decay)
    std::uint64_t refine_steps = 0;
    bool use_nt = false;
};

enum class SdpStatus { Optimal = 0, IterationLimit = 1, NumericalFailure = 2 };

// "Optimal", "IterationLimit" or "NumericalFailure".
std::string_view status_text(SdpStatus s);

struct SdpSolution {
    Mat x;
    std::vector<double> x_free;
    std::vector<double> y;
    Mat z;
    double primal_objective = 0.0;
    double dual_objective = 0.0;
    std::uint64_t iterations = 0;
    double mu = 0.0;
    double primal_residual = 0.0;
    double dual_residual = 0.0;
    double free_residual = 0.0;
    SdpStatus status = SdpStatus::IterationLimit;
};

// Never fails: returns the last iterate with the reason the loop ended.  A
// problem with an empty block (n = 0) gets no iteration and NumericalFailure.
SdpSolution solve_sdp(const SdpProblem& p, const SdpOptions& opt = {});

// Largest s ≤ 1 with P + s·ΔP on the cone boundary when that is reachable:
// s = −1/λ for λ = λ_min(P^−½·ΔP·P^−½) < 0, else 1.
struct BoundaryStep {
    double s;
    double lambda;
};
BoundaryStep step_to_boundary(const Mat& p, const Mat& dp, double floor);

// m ← m − s·A_i, through the sparse form when the problem has one.
void sub_ai_scaled(const SdpProblem& p, std::size_t i, Mat& m, double s);

// The column space of the free-variable matrix B (m×k), from its singular
// value decomposition: B = U·diag(σ)·Vᵀ over the r nonzero singular values.
// The free-variable system is solved in this basis, which gives the
// minimum-norm Δx also when B has more columns than rank.
struct FreeBasis {
    Mat u;      // m×r
    Vec sigma;  // r
    Mat v;      // k×r
    static FreeBasis of(const Mat& b);
};

// The Schur system of one iteration: M with its LU factors and, when there
// are free variables, N̂ = M⁻¹·U and Ŝ = Uᵀ·N̂ with its LU factors.
struct SchurSystem {
    Mat m;
    Eigen::PartialPivLU<Mat> lu;
    const FreeBasis* free = nullptr;
    Mat n_hat;
    Eigen::PartialPivLU<Mat> s_hat_lu;

    // False when a pivot of M (or of Ŝ) is exactly zero.
    bool factorise(Mat schur, const FreeBasis& basis);
};

// x with M·x ≈ r: one LU solve, then up to `steps` refinement steps that stop
// once the residual is below 1e-12.
Vec refined_lu_solve(const SchurSystem& s, const Vec& r, std::uint64_t steps);

// (Δy, Δx) with M·Δy + B·Δx = r and Bᵀ·Δy = r_f, Δx of minimum norm: the
// Schur complement Bᵀ·M⁻¹·B is singular whenever B has more columns than
// rank, yet the system stays consistent.
std::pair<Vec, Vec> solve_joint_newton(const SchurSystem& s, const Vec& r, const Vec& r_f, std::uint64_t steps);

}  // namespace vn
