/*
 * Computes the Nesterov–Todd scaling matrix W and the operators the NT direction uses. nt_scaling
 * forms W = X^½·(X^½·Z·X^½)^−½·X^½ from floored spectral functions; H_NT symmetrises a product
 * between two scaling matrices; LyapSolver keeps one eigenbasis and solves shifted Lyapunov
 * equations in it.
 */
#include "energy_certificate/sdp/nt.hpp"

#include <cmath>

namespace vn {

NtScaling nt_scaling(const Eigen::MatrixXd& x, const Eigen::MatrixXd& z, double floor) {
    const Eigen::MatrixXd s = SymEig::of(x).sqrt();
    const Eigen::MatrixXd t = s * z * s;
    const Eigen::MatrixXd t_inv_sqrt = SymEig::of(t).inv_sqrt(floor);
    NtScaling out;
    // The floor keeps W finite when X^½·Z·X^½ is singular.
    out.w = s * t_inv_sqrt * s;
    out.w_inv = SymEig::of(out.w).inverse(floor);
    return out;
}

Eigen::MatrixXd H_NT(const Eigen::MatrixXd& g, const Eigen::MatrixXd& h, const Eigen::MatrixXd& m) {
    return 0.5 * (h * m * g + g * m.transpose() * h);
}

LyapSolver::LyapSolver(const SymEig& e, double threshold_) : q(e.vectors), lambda(e.values), threshold(threshold_) {}

Eigen::MatrixXd LyapSolver::solve_regularised(const Eigen::MatrixXd& r, double rho) const {
    // In E's eigenbasis the equation becomes (λ_a + λ_b + ρ)·S̃_ab = R̃_ab, solved entry by entry.
    Eigen::MatrixXd rt = (q.transpose() * r) * q;
    for (Eigen::Index b = 0; b < rt.cols(); ++b)
        for (Eigen::Index a = 0; a < rt.rows(); ++a) {
            const double d = lambda[static_cast<std::size_t>(a)] + lambda[static_cast<std::size_t>(b)] + rho;
            // Example: λ = (0, 2), ρ = 0 gives denominators 0, 2, 2, 4; the zero one sets its
            // entry to 0.
            rt(a, b) = std::abs(d) > threshold ? rt(a, b) / d : 0.0;
        }
    return q * rt * q.transpose();
}

}  // namespace vn
