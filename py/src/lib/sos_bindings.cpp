// Polynomial sum-of-squares certificates.  The documents are read into a
// generic JSON value and checked by hand: their messages are their own.
#include <vector>

#include "binding.hpp"
#include "functions.hpp"
#include "records/polynomial_doc.hpp"
#include "records/sos_records.hpp"

namespace vn::py {
namespace {

// The one text argument of a certificate function, read as a JSON value.
std::optional<doc::Value> read_input(const Signature& sig, FastArgs a) {
    PyObject* bound[2] = {nullptr, nullptr};
    std::string_view text;
    if (!bind_args(sig, a, bound) || !text_arg(bound[0], sig.params[0], text)) return std::nullopt;
    return read_doc<doc::Value>(text, "Invalid JSON: ");
}

// Runs the certificate without the lock and writes its report; a failure of
// the computation is raised with its message alone.
template <class Compute>
PyObject* certify(Compute&& compute) {
    auto out = without_gil([&]() -> std::expected<std::string, std::string> {
        auto cert = compute();
        if (!cert) return std::unexpected(std::move(cert.error()));
        return doc::to_json(sos_doc::report(*cert));
    });
    if (!out) return raise_value_error(out.error());
    return PyUnicode_FromStringAndSize(out->data(), static_cast<Py_ssize_t>(out->size()));
}

struct LyapunovInput {
    std::vector<vn::Polynomial> f;
    std::uint32_t degree = 0;
    double epsilon = 0.0;
};

// The binding's checks in order: f, each component, lyapunov_degree, epsilon.
std::expected<LyapunovInput, std::string> read_lyapunov_input(const doc::Value& v) {
    LyapunovInput in;
    const doc::Value* f = v.find("f");
    if (!f || !f->is_array()) return std::unexpected("f must be an array of polynomials");
    for (const doc::Value& component : f->items) {
        auto p = doc::parse_polynomial_json(component);
        if (!p) return std::unexpected(std::move(p.error()));
        in.f.push_back(std::move(*p));
    }
    const doc::Value* degree = v.find("lyapunov_degree");
    if (!degree || !doc::is_u64(*degree)) return std::unexpected("lyapunov_degree missing");
    in.degree = static_cast<std::uint32_t>(degree->number.u);  // held in 32 bits
    const doc::Value* epsilon = v.find("epsilon");
    if (!epsilon || !epsilon->is_number()) return std::unexpected("epsilon missing");
    in.epsilon = epsilon->number.f;
    return in;
}

}  // namespace

PyObject* is_polynomial_sos_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const Signature sig{"is_polynomial_sos_json", {"input_json", nullptr}, 1};
    return guarded([&]() -> PyObject* {
        auto v = read_input(sig, {args, nargs, kwnames});
        if (!v) return nullptr;
        auto p = doc::parse_polynomial_json(*v);
        if (!p) return raise_value_error(p.error());
        return certify([&] { return vn::is_sos(*p); });
    });
}

PyObject* sos_lyapunov_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const Signature sig{"sos_lyapunov_json", {"input_json", nullptr}, 1};
    return guarded([&]() -> PyObject* {
        auto v = read_input(sig, {args, nargs, kwnames});
        if (!v) return nullptr;
        auto in = read_lyapunov_input(*v);
        if (!in) return raise_value_error(in.error());
        return certify([&] { return vn::sos_lyapunov(in->f, in->degree, in->epsilon); });
    });
}

}  // namespace vn::py
