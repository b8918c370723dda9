// A standard-form semidefinite program over one symmetric block, with
// optional free scalar variables:
//   min ⟨C, X⟩ + c_free·x_free  s.t.  ⟨A_i, X⟩ + a_free[i]·x_free = b_i,  X ⪰ 0,
// and its dual  max b·y  s.t.  Z = C − Σ y_i·A_i ⪰ 0,  Σ y_i·a_free[i] = c_free.
#pragma once

#include <Eigen/Dense>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "energy_certificate/sdp/sparse.hpp"

namespace vn {

using Mat = Eigen::MatrixXd;
using Vec = Eigen::VectorXd;

struct SdpProblem {
    Mat c;
    std::vector<Mat> a;
    std::vector<double> b;
    std::vector<double> c_free;
    std::vector<std::vector<double>> a_free;
    std::optional<std::vector<SparseSym>> a_sparse;

    std::size_t n() const { return static_cast<std::size_t>(c.rows()); }
    std::size_t m() const { return a.size(); }
    std::size_t k() const { return c_free.size(); }

    // The plain standard form: no free variables, no sparse forms.
    static std::expected<SdpProblem, std::string> create(Mat c, std::vector<Mat> a, std::vector<double> b);

    static std::expected<SdpProblem, std::string> new_with_free_optional_sparse(
        Mat c, std::vector<Mat> a, std::optional<std::vector<SparseSym>> a_sparse, std::vector<double> c_free,
        std::vector<std::vector<double>> a_free, std::vector<double> b);
};

// (m + mᵀ)/2, the transpose formed first.
Mat symmetrize(const Mat& m);

}  // namespace vn
