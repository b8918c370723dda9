// Symmetric eigendecompositions and the spectral functions built on them.
// Every function clamps or floors the eigenvalues, so a matrix that rounding
// pushed slightly out of the cone still gives finite results.
#pragma once

#include <Eigen/Dense>
#include <vector>

namespace vn {

struct SymEig {
    std::vector<double> values;  // ascending
    Eigen::MatrixXd vectors;     // column i belongs to values[i]

    // Decomposes the exact symmetric average of m (n ≥ 1).
    static SymEig of(const Eigen::MatrixXd& m);

    double min() const { return values.front(); }
    // V·diag(√max(λ, 0))·Vᵀ
    Eigen::MatrixXd sqrt() const;
    // V·diag(1/max(λ, f))·Vᵀ, NaN eigenvalues replaced by f
    Eigen::MatrixXd inverse(double floor) const;
    // V·diag(1/√max(λ, f))·Vᵀ, NaN eigenvalues replaced by f
    Eigen::MatrixXd inv_sqrt(double floor) const;

private:
    template <class G>
    Eigen::MatrixXd apply(G g) const;
};

}  // namespace vn
