// Control certificates: Lyapunov energy functions, state feedback, H∞ analysis.
#include "binding.hpp"
#include "functions.hpp"
#include "records/lmi_records.hpp"

namespace vn::py {
namespace {

using namespace vn::lmi_doc;

// Plant document in, certificate document out; the solve runs without the lock.
template <class Certify>
PyObject* energy_function(const Signature& sig, FastArgs a, Certify certify) {
    // Binding the arguments, reading the text, parsing the plant and building the result string
    // all happen under the lock. Only the certificate search and its serialisation run inside
    // without_gil.
    return guarded([&]() -> PyObject* {
        // There are two slots because a Signature lists two parameter names. These signatures give
        // a count of 1, so only bound[0] is read.
        PyObject* bound[2] = {nullptr, nullptr};
        std::string_view text;
        // When either helper fails, the null return carries the Python error the helper left set.
        if (!bind_args(sig, a, bound) || !text_arg(bound[0], sig.params[0], text)) return nullptr;
        // The returned error text already holds either the "Invalid input JSON: " prefix or the
        // length message, so it goes to ValueError unchanged.
        auto plant = parse_plant_matrix_json(text);
        if (!plant) return raise_value_error(plant.error());
        // The lambda captures only C++ values (the parsed matrix and certify), so it touches no
        // Python object while the lock is released.
        auto out = without_gil([&]() -> std::expected<std::string, std::string> {
            auto cert = certify(*plant);
            // The solver's message is passed through without a prefix.
            if (!cert) return std::unexpected(cert.error());
            return certificate_to_json(*cert);
        });
        if (!out) return raise_value_error(out.error());
        // Makes a str from the UTF-8 bytes of the certificate document. The size is cast to the
        // signed Py_ssize_t that CPython takes.
        return PyUnicode_FromStringAndSize(out->data(), static_cast<Py_ssize_t>(out->size()));
    });
}

}  // namespace

// The two energy-function entries differ only in the certificate routine they hand to
// energy_function.
PyObject* find_energy_function_continuous_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const Signature sig{"find_energy_function_continuous_json", {"input_json", nullptr}, 1};
    return energy_function(sig, {args, nargs, kwnames}, [](const Mat& a) { return continuous_time_energy_function(a); });
}

PyObject* find_energy_function_discrete_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const Signature sig{"find_energy_function_discrete_json", {"input_json", nullptr}, 1};
    return energy_function(sig, {args, nargs, kwnames}, [](const Mat& a) { return discrete_time_energy_function(a); });
}

PyObject* state_feedback_continuous_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // The failure prefix is empty, so solver messages and the dimension messages below reach
    // ValueError as they are. The second parse prefix is null because only one document is read.
    static const JsonFunction f{{"state_feedback_continuous_json", {"input_json", nullptr}, 1},
                                {"Invalid input JSON: ", nullptr}, ""};
    return json_call<FeedbackInput>(f, {args, nargs, kwnames},
                                    [](const FeedbackInput& in) -> std::expected<FeedbackDoc, std::string> {
        // from_row_major reads r·c entries with no bounds check, so both lengths must match before
        // it runs. For example, n = 2 and m_input = 1 need 4 entries in a and 2 in b.
        if (!is_square_count(in.a.size(), in.n)) return std::unexpected("A dimension mismatch");
        if (!is_product(in.b.size(), in.n, in.m_input)) return std::unexpected("B dimension mismatch");
        // Both inputs arrive row-major and are rebuilt as dense matrices. A is n×n and B is
        // n×m_input.
        auto cert = continuous_time_state_feedback(from_row_major(in.a, in.n, in.n),
                                                   from_row_major(in.b, in.n, in.m_input));
        if (!cert) return std::unexpected(cert.error());
        // Hands back the record itself, not JSON text. Its K and P entries are stored column by
        // column.
        return feedback_doc(*cert);
    });
}

PyObject* hinf_analysis_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const JsonFunction f{{"hinf_analysis_json", {"input_json", nullptr}, 1}, {"Invalid input JSON: ", nullptr}, ""};
    return json_call<HinfInput>(f, {args, nargs, kwnames}, [](const HinfInput& in) -> std::expected<HinfDoc, std::string> {
        // One message covers all four shapes: A n×n, B n×m_w, C p_z×n and D p_z×m_w. For example,
        // n = 3, m_w = 1 and p_z = 2 need lengths 9, 3, 6 and 2.
        if (!is_square_count(in.a.size(), in.n) || !is_product(in.b.size(), in.n, in.m_w) ||
            !is_product(in.c.size(), in.p_z, in.n) || !is_product(in.d.size(), in.p_z, in.m_w))
            return std::unexpected("matrix dimension mismatch");
        // The slack argument is fixed at 0.001 and cannot be set from the document. gamma comes
        // from the input as given.
        auto cert = hinf_analysis_with_slack(from_row_major(in.a, in.n, in.n), from_row_major(in.b, in.n, in.m_w),
                                             from_row_major(in.c, in.p_z, in.n), from_row_major(in.d, in.p_z, in.m_w),
                                             in.gamma, 0.001);
        if (!cert) return std::unexpected(cert.error());
        return hinf_doc(*cert);
    });
}

}  // namespace vn::py
