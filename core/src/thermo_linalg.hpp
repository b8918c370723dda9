// Dense symmetric kernels on column-major matrices: a Cholesky solve, a sorted
// symmetric eigendecomposition, and the symmetric continuous Lyapunov
// equation A·X + X·A = Q by the spectral method.  Failures are reported as
// message strings; no kernel returns a partial result.
#pragma once

#include <Eigen/Dense>

#include <expected>
#include <string>

namespace vn::thermo {

using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;

// Eigenvalues ascending; column k of `vectors` belongs to values[k].
struct Eigh {
    Vector values;
    Matrix vectors;
};

// X with A·X = B.  Reads only the lower triangle of A (with the diagonal).
std::expected<Matrix, std::string> cholesky_solve(Matrix a, Matrix b);

// Reads only the lower triangle of A; needs n >= 1.
std::expected<Eigh, std::string> symmetric_eigh(Matrix a);

// X with A·X + X·A = Q for symmetric A (checked); Q may be non-symmetric.
std::expected<Matrix, std::string> lyapunov_symmetric(const Matrix& a, const Matrix& q);

// `x` in scientific notation with three digits after the point and a bare
// exponent: 1.234e-5, 2.000e0, 7.500e12.
std::string short_scientific(double x);

}  // namespace vn::thermo
