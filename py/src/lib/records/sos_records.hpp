// Result documents of the sum-of-squares certificates.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "doc/codec.hpp"
#include "energy_certificate/sos.hpp"
#include "energy_certificate/sos_lyapunov.hpp"

namespace vn::sos_doc {

// Flat report of a SosCertificate built by report below; the Gram matrix is carried as its row
// count, column count and entries in the order column_major produces.
struct SosReport {
    bool is_sos = false;
    double min_eig_gram = 0.0;
    std::uint64_t gram_rows = 0;
    std::uint64_t gram_cols = 0;
    std::vector<double> gram_data;  // column-major
    // Monomial exponent vectors of the basis, copied from the certificate.
    std::vector<vn::Exponents> basis;
    // Solver status as text, obtained through status_text.
    std::string sdp_status;
};

using PolynomialTerm = std::tuple<vn::Exponents, double>;

// Report of a SosLyapunovCertificate: V as n_vars plus a list of (exponents, coefficient) pairs,
// and the matrices p and q each as rows, cols and column-major data.
struct SosLyapunovReport {
    bool is_lyapunov = false;
    double min_eig_p = 0.0;
    double min_eig_dvdt_gram = 0.0;
    std::uint64_t v_poly_n_vars = 0;
    // Filled from the polynomial's terms in the order they are stored there.
    std::vector<PolynomialTerm> v_poly_terms;
    std::uint64_t p_gram_rows = 0;
    std::uint64_t p_gram_cols = 0;
    std::vector<double> p_gram_data;
    std::uint64_t dvdt_gram_rows = 0;
    std::uint64_t dvdt_gram_cols = 0;
    std::vector<double> dvdt_gram_data;
    std::string sdp_status;
    std::uint64_t sdp_iterations = 0;
};

// Entries in column-major order, column 0 first.
inline std::vector<double> column_major(const vn::Mat& m) {
    std::vector<double> out;
    // m.size() is rows times cols, so the vector never reallocates while it is filled.
    out.reserve(static_cast<std::size_t>(m.size()));
    // Columns are the outer loop and rows the inner one, so entry (r, c) lands at index c*rows +
    // r; the 2x2 matrix [[a,b],[c,d]] gives a, c, b, d.
    for (Eigen::Index c = 0; c < m.cols(); ++c)
        for (Eigen::Index r = 0; r < m.rows(); ++r) out.push_back(m(r, c));
    return out;
}

inline SosReport report(const vn::SosCertificate& c) {
    // Aggregate initialisation follows the member order of SosReport, so reordering that struct's
    // members would put these values in the wrong fields.
    return {c.is_sos,
            c.min_eig_gram,
            static_cast<std::uint64_t>(c.gram.rows()),
            static_cast<std::uint64_t>(c.gram.cols()),
            column_major(c.gram),
            c.basis,
            std::string(status_text(c.solution.status))};
}

inline SosLyapunovReport report(const vn::SosLyapunovCertificate& c) {
    SosLyapunovReport r;
    r.is_lyapunov = c.is_lyapunov;
    r.min_eig_p = c.min_eig_p;
    r.min_eig_dvdt_gram = c.min_eig_dvdt_gram;
    r.v_poly_n_vars = c.v.n_vars;
    for (const auto& [e, coef] : c.v.terms) r.v_poly_terms.emplace_back(e, coef);
    // Both p and q are reported as square, because cols is assigned from rows() and not from
    // cols().
    r.p_gram_rows = r.p_gram_cols = static_cast<std::uint64_t>(c.p.rows());
    r.p_gram_data = column_major(c.p);
    r.dvdt_gram_rows = r.dvdt_gram_cols = static_cast<std::uint64_t>(c.q.rows());
    r.dvdt_gram_data = column_major(c.q);
    r.sdp_status = std::string(status_text(c.solution.status));
    // The iteration count and the status text above both come from the certificate's solution.
    r.sdp_iterations = c.solution.iterations;
    return r;
}

}  // namespace vn::sos_doc

namespace vn::doc {

// Every member is written with req under its own name; these keys make up the output of
// is_polynomial_sos_json through certify.
template <>
struct Record<vn::sos_doc::SosReport> {
    static constexpr std::string_view name = "SosReport";
    static constexpr auto fields = std::make_tuple(
        req("is_sos", &vn::sos_doc::SosReport::is_sos), req("min_eig_gram", &vn::sos_doc::SosReport::min_eig_gram),
        req("gram_rows", &vn::sos_doc::SosReport::gram_rows), req("gram_cols", &vn::sos_doc::SosReport::gram_cols),
        req("gram_data", &vn::sos_doc::SosReport::gram_data), req("basis", &vn::sos_doc::SosReport::basis),
        req("sdp_status", &vn::sos_doc::SosReport::sdp_status));
};

// Output record of sos_lyapunov_json; all thirteen members are declared with req.
template <>
struct Record<vn::sos_doc::SosLyapunovReport> {
    using R = vn::sos_doc::SosLyapunovReport;
    static constexpr std::string_view name = "SosLyapunovReport";
    static constexpr auto fields = std::make_tuple(
        req("is_lyapunov", &R::is_lyapunov), req("min_eig_p", &R::min_eig_p),
        req("min_eig_dvdt_gram", &R::min_eig_dvdt_gram), req("v_poly_n_vars", &R::v_poly_n_vars),
        req("v_poly_terms", &R::v_poly_terms), req("p_gram_rows", &R::p_gram_rows),
        req("p_gram_cols", &R::p_gram_cols), req("p_gram_data", &R::p_gram_data),
        req("dvdt_gram_rows", &R::dvdt_gram_rows), req("dvdt_gram_cols", &R::dvdt_gram_cols),
        req("dvdt_gram_data", &R::dvdt_gram_data), req("sdp_status", &R::sdp_status),
        req("sdp_iterations", &R::sdp_iterations));
};

}  // namespace vn::doc
