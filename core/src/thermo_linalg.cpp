#include "thermo_linalg.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <numeric>
#include <vector>

#include "fault.hpp"

// LAPACK and BLAS through their Fortran interface (column-major, arguments by
// address, the lengths of character arguments appended).
extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t);
void dpotrs_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda, double* b,
             const int* ldb, int* info, std::size_t);
void dsyevd_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
             const int* lwork, int* iwork, const int* liwork, int* info, std::size_t, std::size_t);
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, std::size_t, std::size_t);
}

namespace vn::thermo {

namespace {

// The single-threaded library keeps shared work buffers: two calls at once
// from different threads can corrupt each other's results.  Every call into
// it holds this lock.
std::mutex lapack_mutex;

int lapack_int(Eigen::Index k) {
    check(k <= std::numeric_limits<int>::max(), "matrix dimension exceeds the LAPACK index range");
    return static_cast<int>(k);
}

// c = op(a)·op(b) for square n×n operands, 'N' or 'T' per operand.
void product(char ta, const Matrix& a, char tb, const Matrix& b, Matrix& c) {
    const int n = lapack_int(a.rows());
    const double one = 1.0, zero = 0.0;
    std::scoped_lock lock(lapack_mutex);
    dgemm_(&ta, &tb, &n, &n, &n, &one, a.data(), &n, b.data(), &n, &zero, c.data(), &n, 1, 1);
}

// Divide and conquer on the tridiagonal form; the input must be finite.
// Returns false when the solver reports non-convergence.
bool lapack_eigh(Matrix& a, Vector& w) {
    const Eigen::Index size = a.rows();
    const int n = lapack_int(size), lwork = lapack_int(1 + 6 * size + 2 * size * size), liwork = lapack_int(3 + 5 * size);
    std::vector<double> work(static_cast<std::size_t>(lwork));
    std::vector<int> iwork(static_cast<std::size_t>(liwork));
    int info = 0;
    std::scoped_lock lock(lapack_mutex);
    dsyevd_("V", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1);
    check(info >= 0, "dsyevd rejected an argument");
    return info == 0;
}

std::string dims(Eigen::Index r, Eigen::Index c) { return std::to_string(r) + "x" + std::to_string(c); }

std::unexpected<std::string> not_square(const Matrix& a) {
    return std::unexpected("A must be square, got " + dims(a.rows(), a.cols()));
}

// Indices 0 … n−1 ordered by value, ascending and stable.  A comparison with
// NaN counts as "not less", so insertion sort keeps a well-defined order even
// then; eigensolvers hand back nearly sorted values, where it runs in O(n).
std::vector<Eigen::Index> ascending_order(const Vector& values) {
    std::vector<Eigen::Index> order(static_cast<std::size_t>(values.size()));
    std::iota(order.begin(), order.end(), Eigen::Index{0});
    for (std::size_t k = 1; k < order.size(); ++k) {
        const Eigen::Index moving = order[k];
        std::size_t slot = k;
        for (; slot > 0 && values[moving] < values[order[slot - 1]]; --slot) order[slot] = order[slot - 1];
        order[slot] = moving;
    }
    return order;
}

bool lower_triangle_finite(const Matrix& a) {
    for (Eigen::Index j = 0; j < a.cols(); ++j)
        if (!a.col(j).tail(a.rows() - j).allFinite()) return false;
    return true;
}

Eigh sorted(Vector values, Matrix vectors) {
    const auto order = ascending_order(values);
    if (std::is_sorted(order.begin(), order.end())) return {std::move(values), std::move(vectors)};
    const Eigen::Index n = values.size();
    Eigh out{Vector(n), Matrix(n, n)};
    for (Eigen::Index k = 0; k < n; ++k) {
        out.values[k] = values[order[static_cast<std::size_t>(k)]];
        out.vectors.col(k) = vectors.col(order[static_cast<std::size_t>(k)]);
    }
    return out;
}

}  // namespace

std::string short_scientific(double x) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3e", x);  // e.g. 1.234e-05, or inf / nan
    const std::string s = text;
    const auto e = s.find('e');
    if (e == std::string::npos) return s;
    return s.substr(0, e + 1) + std::to_string(std::atoi(text + e + 1));
}

std::expected<Matrix, std::string> cholesky_solve(Matrix a, Matrix b) {
    const Eigen::Index n = a.rows();
    if (a.cols() != n) return not_square(a);
    if (b.rows() != n) return std::unexpected("b has " + std::to_string(b.rows()) + " rows, A is " + dims(n, n));
    if (n == 0) return b;
    // Factor in place from the lower triangle.  The factoriser stops at a
    // pivot <= 0 but may let a NaN pivot through, and a NaN pivot leaves a NaN
    // on the diagonal of L: a diagonal that is not all positive is failure.
    const int nn = lapack_int(n), m = lapack_int(b.cols());
    int info = 0;
    std::unique_lock lock(lapack_mutex);
    dpotrf_("L", &nn, a.data(), &nn, &info, 1);
    check(info >= 0, "dpotrf rejected an argument");
    if (info > 0 || !(a.diagonal().array() > 0.0).all())
        return std::unexpected("matrix is not positive definite (Cholesky failed)");
    if (m == 0) return b;
    dpotrs_("L", &nn, &m, a.data(), &nn, b.data(), &nn, &info, 1);
    check(info == 0, "dpotrs rejected an argument");
    return b;
}

std::expected<Eigh, std::string> symmetric_eigh(Matrix a) {
    if (a.cols() != a.rows()) return not_square(a);
    if (a.rows() == 0) return std::unexpected(std::string("A must be at least 1x1, got 0x0"));
    const Eigen::Index n = a.rows();
    // A NaN or an infinity in the lower triangle leaves no spectrum to speak
    // of: answer NaN throughout at once, rather than let an iterative solver
    // grind through its whole iteration budget on it.
    if (!lower_triangle_finite(a)) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return Eigh{Vector::Constant(n, nan), Matrix::Constant(n, n, nan)};
    }
    // LAPACK's divide and conquer is the fast path; the QR-iteration solver
    // stands in for it in the rare case that it does not converge.
    Matrix vectors = a;
    Vector values(n);
    if (lapack_eigh(vectors, values)) return sorted(std::move(values), std::move(vectors));
    const Eigen::SelfAdjointEigenSolver<Matrix> solver(a, Eigen::ComputeEigenvectors);
    return sorted(solver.eigenvalues(), solver.eigenvectors());
}

std::expected<Matrix, std::string> lyapunov_symmetric(const Matrix& a, const Matrix& q) {
    const Eigen::Index n = a.rows();
    if (a.cols() != n) return not_square(a);
    if (q.rows() != n || q.cols() != n)
        return std::unexpected("Q must match A: got " + dims(q.rows(), q.cols()) + " vs " + dims(n, n));
    if (n > 0) {
        const double d = (a - a.transpose()).norm();
        if (d > std::max(1.0, a.norm()) * 1e-9)
            return std::unexpected("non-symmetric A: ||A - A^T|| = " + short_scientific(d) +
                                   " exceeds 1e-9*max(1, ||A||); the spectral method requires symmetric A"
                                   " \u2014 use the scipy path for general drift");
    }
    auto eig = symmetric_eigh(a);
    if (!eig) return std::unexpected(std::move(eig.error()));
    const Vector& lambda = eig->values;
    const Matrix& v = eig->vectors;

    // In the eigenbasis the operator is diagonal: X̃ᵢⱼ = Q̃ᵢⱼ / (λᵢ + λⱼ).
    const double tol = 1e-12 * std::max(1.0, lambda.cwiseAbs().maxCoeff());
    for (Eigen::Index i = 0; i < n; ++i)
        for (Eigen::Index j = 0; j < n; ++j)
            if (std::abs(lambda[i] + lambda[j]) < tol)
                return std::unexpected("singular Lyapunov operator: lambda_i + lambda_j ~= 0 (i=" +
                                       std::to_string(i) + ", j=" + std::to_string(j) + ")");

    Matrix tmp(n, n), xt(n, n);
    product('N', q, 'N', v, tmp);   // Q·V
    product('T', v, 'N', tmp, xt);  // Q̃ = Vᵀ·Q·V
    for (Eigen::Index j = 0; j < n; ++j)
        for (Eigen::Index i = 0; i < n; ++i) xt(i, j) /= lambda[i] + lambda[j];
    product('N', v, 'N', xt, tmp);  // V·X̃
    product('N', tmp, 'T', v, xt);  // X = V·X̃·Vᵀ
    return xt;
}

}  // namespace vn::thermo
