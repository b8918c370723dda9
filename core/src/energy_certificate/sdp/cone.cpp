/*
 * Builds an ascending symmetric eigendecomposition and rebuilds matrices from functions of its
 * eigenvalues. SymEig::of averages the two triangles, runs Eigen's self-adjoint solver, then
 * reorders the eigenpairs by value; sqrt, inverse and inv_sqrt all pass a per-eigenvalue function
 * to apply, which returns V·diag(g(λ))·Vᵀ. The clamps and floors in those functions decide what
 * happens to zero, negative and NaN eigenvalues.
 */
#include "energy_certificate/sdp/cone.hpp"

#include <cmath>
#include <numeric>

#include "fault.hpp"

namespace vn {

SymEig SymEig::of(const Eigen::MatrixXd& m) {
    check(m.rows() == m.cols() && m.rows() >= 1, "SymEig::of needs a nonempty square matrix");
    const Eigen::Index n = m.rows();
    // The self-adjoint solver reads only one triangle, so averaging first makes the result the
    // same whichever triangle holds the data.
    Eigen::MatrixXd s = m;
    for (Eigen::Index c = 1; c < n; ++c)
        for (Eigen::Index r = 0; r < c; ++r) s(r, c) = s(c, r) = (m(r, c) + m(c, r)) * 0.5;
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(s, Eigen::ComputeEigenvectors);
    const Eigen::VectorXd& lam = es.eigenvalues();

    // Stable insertion sort by ascending value; a comparison with NaN is
    // "not less", so NaN keeps its relative place.
    std::vector<Eigen::Index> idx(static_cast<std::size_t>(n));
    // The permutation is sorted rather than the values, so that each eigenvector column can be
    // moved together with its eigenvalue.
    std::iota(idx.begin(), idx.end(), Eigen::Index{0});
    for (std::size_t i = 1; i < idx.size(); ++i)
        for (std::size_t j = i; j > 0 && lam(idx[j]) < lam(idx[j - 1]); --j) std::swap(idx[j], idx[j - 1]);

    SymEig out;
    out.values.resize(idx.size());
    out.vectors.resize(n, n);
    for (std::size_t i = 0; i < idx.size(); ++i) {
        out.values[i] = lam(idx[i]);
        out.vectors.col(static_cast<Eigen::Index>(i)) = es.eigenvectors().col(idx[i]);
    }
    return out;
}

template <class G>
Eigen::MatrixXd SymEig::apply(G g) const {
    Eigen::VectorXd d(static_cast<Eigen::Index>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) d(static_cast<Eigen::Index>(i)) = g(values[i]);
    // Computed as (V·D)·Vᵀ with D diagonal, so the middle step only scales columns.
    Eigen::MatrixXd vd = vectors * d.asDiagonal();
    Eigen::MatrixXd vt = vectors.transpose();
    return vd * vt;
}

Eigen::MatrixXd SymEig::sqrt() const {
    // Negative eigenvalues become 0, e.g. λ = −1e-17 gives 0, so the result is positive
    // semidefinite even for a slightly indefinite input.
    return apply([](double l) { return l > 0.0 ? std::sqrt(l) : 0.0; });
}

Eigen::MatrixXd SymEig::inverse(double floor) const {
    // With floor 1e-14, an eigenvalue of 1e-20 or −3 is treated as 1e-14 and maps to 1e14; a
    // positive floor keeps the result finite.
    return apply([floor](double l) { return 1.0 / (std::isnan(l) ? floor : std::max(l, floor)); });
}

Eigen::MatrixXd SymEig::inv_sqrt(double floor) const {
    return apply([floor](double l) { return 1.0 / std::sqrt(std::isnan(l) ? floor : std::max(l, floor)); });
}

}  // namespace vn
