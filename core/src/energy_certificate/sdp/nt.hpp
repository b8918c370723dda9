// Nesterov–Todd scaling and the operators of its search direction.
#pragma once

#include <Eigen/Dense>
#include <vector>

#include "energy_certificate/sdp/cone.hpp"

namespace vn {

struct NtScaling {
    Eigen::MatrixXd w;      // the positive definite W with W·Z·W = X
    Eigen::MatrixXd w_inv;  // W⁻¹
};

NtScaling nt_scaling(const Eigen::MatrixXd& x, const Eigen::MatrixXd& z, double floor);

// ½·(H·M·G + G·Mᵀ·H)
Eigen::MatrixXd H_NT(const Eigen::MatrixXd& g, const Eigen::MatrixXd& h, const Eigen::MatrixXd& m);

// Solves E·S + S·E + ρ·S = R in the eigenbasis of E, dropping the components
// whose denominator is not above the threshold in magnitude.
struct LyapSolver {
    Eigen::MatrixXd q;
    std::vector<double> lambda;
    double threshold = 0.0;

    LyapSolver(const SymEig& e, double threshold);
    Eigen::MatrixXd solve_regularised(const Eigen::MatrixXd& r, double rho) const;
};

}  // namespace vn
