/*
 * Validates and assembles the SDP data: objective C, constraint matrices A_i with right side b,
 * free-variable costs c_free with coefficients a_free, and an optional sparse copy of the A_i.
 * Both constructors go through new_with_free_optional_sparse, which builds the struct and returns
 * the first failing check as an error message; symmetrize returns the symmetric part of a square
 * matrix.
 */
#include "energy_certificate/sdp/problem.hpp"

#include <cmath>

#include "fault.hpp"

namespace vn {
namespace {

// Absolute, not relative, so large entries get no extra room.
constexpr double kSymTol = 1e-12;

std::string str(std::size_t v) { return std::to_string(v); }
std::string str(Eigen::Index v) { return std::to_string(v); }

// Absolute test; a NaN difference passes, as it is not greater than the tolerance.
bool is_symmetric(const Mat& m) {
    for (Eigen::Index r = 0; r < m.rows(); ++r)
        for (Eigen::Index c = r + 1; c < m.cols(); ++c)
            if (std::abs(m(r, c) - m(c, r)) > kSymTol) return false;
    return true;
}

// Checks run in a fixed order and the first failure is returned, so shapes are checked before
// symmetry of each A_i, and the sparse copy comes last.
std::optional<std::string> first_fault(const SdpProblem& p) {
    const Mat& c = p.c;
    if (c.rows() != c.cols()) return "C must be square, got " + str(c.rows()) + "×" + str(c.cols());
    if (!is_symmetric(c)) return std::string("C is not symmetric (within 1e-12)");
    if (p.a.size() != p.b.size())
        return "len(A) = " + str(p.a.size()) + " does not match len(b) = " + str(p.b.size());
    if (p.a_free.size() != p.a.size())
        return "len(a_free) = " + str(p.a_free.size()) + " does not match len(A) = " + str(p.a.size());
    for (std::size_t i = 0; i < p.a_free.size(); ++i)
        if (p.a_free[i].size() != p.c_free.size())
            return "a_free[" + str(i) + "] has length " + str(p.a_free[i].size()) + " but c_free has length " +
                   str(p.c_free.size());
    const Eigen::Index n = c.rows();
    for (std::size_t i = 0; i < p.a.size(); ++i) {
        const Mat& a = p.a[i];
        if (a.rows() != n || a.cols() != n)
            return "A[" + str(i) + "] has shape " + str(a.rows()) + "×" + str(a.cols()) + ", expected " + str(n) +
                   "×" + str(n);
        if (!is_symmetric(a)) return "A[" + str(i) + "] is not symmetric (within 1e-12)";
    }
    if (p.a_sparse) {
        const auto& s = *p.a_sparse;
        if (s.size() != p.a.size())
            return "len(a_sparse) = " + str(s.size()) + " doesn't match len(a) = " + str(p.a.size());
        for (std::size_t i = 0; i < s.size(); ++i)
            if (s[i].n != static_cast<std::size_t>(n))
                return "a_sparse[" + str(i) + "].n = " + str(s[i].n) + " doesn't match n = " + str(n);
    }
    return std::nullopt;
}

}  // namespace

std::expected<SdpProblem, std::string> SdpProblem::create(Mat c, std::vector<Mat> a, std::vector<double> b) {
    // One empty row per constraint, which matches an empty c_free, so the problem has no free
    // variables.
    std::vector<std::vector<double>> a_free(a.size());
    return new_with_free_optional_sparse(std::move(c), std::move(a), std::nullopt, {}, std::move(a_free),
                                         std::move(b));
}

std::expected<SdpProblem, std::string> SdpProblem::new_with_free_optional_sparse(
    Mat c, std::vector<Mat> a, std::optional<std::vector<SparseSym>> a_sparse, std::vector<double> c_free,
    std::vector<std::vector<double>> a_free, std::vector<double> b) {
    // Aggregate order: c, a, b, c_free, a_free, a_sparse.
    SdpProblem p{std::move(c), std::move(a), std::move(b), std::move(c_free), std::move(a_free),
                 std::move(a_sparse)};
    if (auto msg = first_fault(p)) return std::unexpected(std::move(*msg));
    return p;
}

Mat symmetrize(const Mat& m) {
    vn::check(m.rows() == m.cols(), "symmetrize: matrix is not square");
    Mat t = m.transpose();
    // Example: off-diagonal entries 1 and 3 both become 2; the diagonal is unchanged.
    return (m + t) * 0.5;
}

}  // namespace vn
