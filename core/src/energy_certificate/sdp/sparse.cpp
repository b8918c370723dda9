/*
 * Evaluates the triangle-of-triples symmetric matrices: inner products against dense matrices,
 * subtraction of a scaled copy, and conversion from a dense matrix. Each off-diagonal triple acts
 * at both of its mirrored positions.
 */
#include "energy_certificate/sdp/sparse.hpp"

namespace vn {

double SparseSym::inner(const Eigen::MatrixXd& x) const {
    double s = 0.0;
    for (const auto& e : entries) s += (e.row == e.col ? 1.0 : 2.0) * e.value * x(e.row, e.col);
    return s;
}

double SparseSym::inner_general(const Eigen::MatrixXd& g) const {
    double s = 0.0;
    for (const auto& e : entries)
        s += e.value * (e.row == e.col ? g(e.row, e.col) : g(e.row, e.col) + g(e.col, e.row));
    return s;
}

void SparseSym::sub_scaled_from(Eigen::MatrixXd& m, double s) const {
    for (const auto& e : entries) {
        m(e.row, e.col) -= s * e.value;
        if (e.row != e.col) m(e.col, e.row) -= s * e.value;
    }
}

SparseSym sparse_from_dense(const Eigen::MatrixXd& a) {
    SparseSym out;
    out.n = static_cast<std::size_t>(a.rows());
    for (Eigen::Index c = 0; c < a.cols(); ++c)
        for (Eigen::Index r = c; r < a.rows(); ++r) {
            // Averaging the mirrored entries removes rounding asymmetry, and entries that are
            // exactly zero are dropped, so an all-zero column yields no triples.
            const double v = r == c ? a(r, c) : (a(r, c) + a(c, r)) * 0.5;
            if (v != 0.0) out.entries.push_back({static_cast<std::size_t>(r), static_cast<std::size_t>(c), v});
        }
    return out;
}

}  // namespace vn
