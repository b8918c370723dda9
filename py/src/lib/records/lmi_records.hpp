// Documents of the control certificates: the plant inputs, the certificate
// documents, and the helpers that turn them into matrices and back.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "doc/codec.hpp"
#include "energy_certificate/lmi/lmi.hpp"

namespace vn::lmi_doc {

// a holds n·n entries given row by row. The reader does not check that count.
// parse_plant_matrix_json checks it before any matrix is built.
struct PlantInput {
    std::uint64_t n = 0;
    std::vector<double> a;
};

// B has m_input columns. Both lengths are checked in state_feedback_continuous_json, before
// from_row_major reads the entries.
struct FeedbackInput {
    std::uint64_t n = 0;
    std::uint64_t m_input = 0;
    std::vector<double> a;
    std::vector<double> b;
};

// gamma is the bound to verify. The four flat arrays must have lengths n·n, n·m_w, p_z·n and
// p_z·m_w.
struct HinfInput {
    std::uint64_t n = 0;
    std::uint64_t m_w = 0;
    std::uint64_t p_z = 0;
    std::vector<double> a;
    std::vector<double> b;
    std::vector<double> c;
    std::vector<double> d;
    double gamma = 0.0;
};

// P goes out flat with its row and column counts. The inputs are row-major, but p_data is
// column-major, as column_major writes it.
struct CertificateDoc {
    std::uint64_t p_rows = 0;
    std::uint64_t p_cols = 0;
    std::vector<double> p_data;
    bool is_stable = false;
    double min_eig_p = 0.0;
    double min_decay_rate = 0.0;
    std::string sdp_status;
    std::uint64_t sdp_iterations = 0;
    double sdp_mu = 0.0;
    double sdp_primal_residual = 0.0;
    double sdp_dual_residual = 0.0;
};

// K is k_rows×k_cols and, like P, is flattened column by column. A reader that expects rows gets
// K's transpose order.
struct FeedbackDoc {
    std::uint64_t k_rows = 0;
    std::uint64_t k_cols = 0;
    std::vector<double> k_data;
    std::uint64_t p_rows = 0;
    std::uint64_t p_cols = 0;
    std::vector<double> p_data;
    bool is_stabilizable = false;
    double min_eig_p = 0.0;
    double min_decay_rate = 0.0;
    std::string sdp_status;
    std::uint64_t sdp_iterations = 0;
};

// Unlike CertificateDoc, it carries no solver mu or residuals.
struct HinfDoc {
    std::uint64_t p_rows = 0;
    std::uint64_t p_cols = 0;
    std::vector<double> p_data;
    double gamma = 0.0;
    bool holds = false;
    std::string sdp_status;
    std::uint64_t sdp_iterations = 0;
};

// Entries in the dense layer's storage order (column by column).
inline std::vector<double> column_major(const vn::Mat& m) { return {m.data(), m.data() + m.size()}; }

// An r×c matrix from r·c entries given row by row.
inline vn::Mat from_row_major(const std::vector<double>& v, std::uint64_t r, std::uint64_t c) {
    // The sizes come from the document as unsigned 64-bit values and are cast to Eigen's signed
    // index type.
    vn::Mat m(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c));
    for (Eigen::Index i = 0; i < m.rows(); ++i)
        for (Eigen::Index j = 0; j < m.cols(); ++j) m(i, j) = v[static_cast<std::size_t>(i * m.cols() + j)];
    return m;
}

// n·n in decimal, also when it does not fit in 64 bits.
inline std::string square_text(std::uint64_t n) {
    // The square of any 64-bit value fits in 128 bits. For example, n = 2^32 gives
    // 18446744073709551616, which is one past the 64-bit range.
    unsigned __int128 v = static_cast<unsigned __int128>(n) * n;
    std::string s;
    // The do-while loop makes n = 0 produce "0". Each digit is inserted at the front because the
    // lowest digit comes out first.
    do {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v);
    return s;
}

inline bool is_square_count(std::size_t len, std::uint64_t n) {
    // The product is taken in 128 bits, so n = 2^32 cannot wrap to 0 and wrongly match an empty
    // array.
    return static_cast<unsigned __int128>(n) * n == len;
}

// a·b == len without overflow.
inline bool is_product(std::size_t len, std::uint64_t a, std::uint64_t b) {
    // For example, a = b = 2^32 gives 2^64, which no std::size_t length on a 64-bit platform can
    // equal.
    return static_cast<unsigned __int128>(a) * b == len;
}

}  // namespace vn::lmi_doc

namespace vn::doc {

template <>
struct Record<vn::lmi_doc::PlantInput> {
    using T = vn::lmi_doc::PlantInput;
    // All three input records carry the same name, "Input".
    static constexpr std::string_view name = "Input";
    static constexpr auto fields = std::make_tuple(req("n", &T::n), req("a", &T::a));
};

template <>
struct Record<vn::lmi_doc::FeedbackInput> {
    using T = vn::lmi_doc::FeedbackInput;
    static constexpr std::string_view name = "Input";
    static constexpr auto fields =
        std::make_tuple(req("n", &T::n), req("m_input", &T::m_input), req("a", &T::a), req("b", &T::b));
};

template <>
struct Record<vn::lmi_doc::HinfInput> {
    using T = vn::lmi_doc::HinfInput;
    static constexpr std::string_view name = "Input";
    static constexpr auto fields =
        std::make_tuple(req("n", &T::n), req("m_w", &T::m_w), req("p_z", &T::p_z), req("a", &T::a),
                        req("b", &T::b), req("c", &T::c), req("d", &T::d), req("gamma", &T::gamma));
};

template <>
struct Record<vn::lmi_doc::CertificateDoc> {
    using T = vn::lmi_doc::CertificateDoc;
    static constexpr std::string_view name = "CertificateDoc";
    // Keys are listed in this order. sdp_mu and the two residuals appear only in this document.
    static constexpr auto fields = std::make_tuple(
        req("p_rows", &T::p_rows), req("p_cols", &T::p_cols), req("p_data", &T::p_data),
        req("is_stable", &T::is_stable), req("min_eig_p", &T::min_eig_p), req("min_decay_rate", &T::min_decay_rate),
        req("sdp_status", &T::sdp_status), req("sdp_iterations", &T::sdp_iterations), req("sdp_mu", &T::sdp_mu),
        req("sdp_primal_residual", &T::sdp_primal_residual), req("sdp_dual_residual", &T::sdp_dual_residual));
};

template <>
struct Record<vn::lmi_doc::FeedbackDoc> {
    using T = vn::lmi_doc::FeedbackDoc;
    static constexpr std::string_view name = "FeedbackDoc";
    static constexpr auto fields = std::make_tuple(
        req("k_rows", &T::k_rows), req("k_cols", &T::k_cols), req("k_data", &T::k_data), req("p_rows", &T::p_rows),
        req("p_cols", &T::p_cols), req("p_data", &T::p_data), req("is_stabilizable", &T::is_stabilizable),
        req("min_eig_p", &T::min_eig_p), req("min_decay_rate", &T::min_decay_rate),
        req("sdp_status", &T::sdp_status), req("sdp_iterations", &T::sdp_iterations));
};

template <>
struct Record<vn::lmi_doc::HinfDoc> {
    using T = vn::lmi_doc::HinfDoc;
    // This output record is named "Out", not after its type as the other two outputs are.
    static constexpr std::string_view name = "Out";
    static constexpr auto fields =
        std::make_tuple(req("p_rows", &T::p_rows), req("p_cols", &T::p_cols), req("p_data", &T::p_data),
                        req("gamma", &T::gamma), req("holds", &T::holds), req("sdp_status", &T::sdp_status),
                        req("sdp_iterations", &T::sdp_iterations));
};

}  // namespace vn::doc

namespace vn::lmi_doc {

// The plant document as the n×n matrix A, or the reader's or length message.
inline std::expected<vn::Mat, std::string> parse_plant_matrix_json(std::string_view text) {
    auto in = doc::parse<PlantInput>(text);
    // Adds the same prefix that JsonFunction callers use for the input document.
    if (!in) return std::unexpected("Invalid input JSON: " + in.error());
    // For example, n = 2 with three entries gives "A has 3 entries but n = 2 requires 4".
    if (!is_square_count(in->a.size(), in->n))
        return std::unexpected("A has " + std::to_string(in->a.size()) + " entries but n = " +
                               std::to_string(in->n) + " requires " + square_text(in->n));
    return from_row_major(in->a, in->n, in->n);
}

// Returns whatever doc::to_json yields, error included. This lets energy_function turn a
// serialisation failure into ValueError.
inline std::expected<std::string, std::string> certificate_to_json(const vn::LyapunovCertificate& c) {
    CertificateDoc d;
    d.p_rows = static_cast<std::uint64_t>(c.p.rows());
    d.p_cols = static_cast<std::uint64_t>(c.p.cols());
    d.p_data = column_major(c.p);
    d.is_stable = c.is_stable;
    d.min_eig_p = c.min_eig_p;
    d.min_decay_rate = c.min_decay_rate;
    // Copies the status text into the document so the record owns its string.
    d.sdp_status = std::string(vn::status_text(c.solution.status));
    d.sdp_iterations = c.solution.iterations;
    d.sdp_mu = c.solution.mu;
    d.sdp_primal_residual = c.solution.primal_residual;
    d.sdp_dual_residual = c.solution.dual_residual;
    return doc::to_json(d);
}

// Copies only the solver's status and iteration count. mu and the residuals are not kept here,
// although CertificateDoc keeps them.
inline FeedbackDoc feedback_doc(const vn::StateFeedbackCertificate& c) {
    FeedbackDoc d;
    d.k_rows = static_cast<std::uint64_t>(c.k.rows());
    d.k_cols = static_cast<std::uint64_t>(c.k.cols());
    d.k_data = column_major(c.k);
    d.p_rows = static_cast<std::uint64_t>(c.p.rows());
    d.p_cols = static_cast<std::uint64_t>(c.p.cols());
    d.p_data = column_major(c.p);
    d.is_stabilizable = c.is_stabilizable;
    d.min_eig_p = c.min_eig_p;
    d.min_decay_rate = c.min_decay_rate;
    d.sdp_status = std::string(vn::status_text(c.solution.status));
    d.sdp_iterations = c.solution.iterations;
    return d;
}

inline HinfDoc hinf_doc(const vn::HinfCertificate& c) {
    HinfDoc d;
    d.p_rows = static_cast<std::uint64_t>(c.p.rows());
    d.p_cols = static_cast<std::uint64_t>(c.p.cols());
    d.p_data = column_major(c.p);
    // gamma is taken from the certificate, not from the input document.
    d.gamma = c.gamma;
    d.holds = c.holds;
    d.sdp_status = std::string(vn::status_text(c.solution.status));
    d.sdp_iterations = c.solution.iterations;
    return d;
}

}  // namespace vn::lmi_doc
