// Sparse symmetric matrices: one triangle of triples, each off-diagonal
// triple standing for both of its mirrored positions.
#pragma once

#include <Eigen/Dense>
#include <cstddef>
#include <vector>

namespace vn {

struct SparseEntry {
    std::size_t row = 0;
    std::size_t col = 0;
    double value = 0.0;
};

struct SparseSym {
    std::vector<SparseEntry> entries;
    std::size_t n = 0;

    // ⟨A, X⟩ for a symmetric X: off-diagonal triples count twice.
    double inner(const Eigen::MatrixXd& x) const;
    // ⟨A, G⟩ for any square G: reads both mirrored positions of G.
    double inner_general(const Eigen::MatrixXd& g) const;
    // m ← m − s·A.
    void sub_scaled_from(Eigen::MatrixXd& m, double s) const;
};

// The nonzeros of the lower triangle of a dense matrix that is symmetric up
// to rounding; each value is the mean of the two mirrored entries.
SparseSym sparse_from_dense(const Eigen::MatrixXd& a);

}  // namespace vn
