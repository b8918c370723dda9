// QUBO model: energy of one assignment.
#include "binding.hpp"
#include "functions.hpp"
#include "records/qubo_records.hpp"

namespace vn::py {

// Reads both documents and evaluates under the lock: the sum is too cheap to
// be worth a thread switch.
PyObject* qubo_energy_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const Signature sig{"qubo_energy_json", {"qubo_json", "bits_json"}, 2};
    return guarded([&]() -> PyObject* {
        PyObject* bound[2] = {nullptr, nullptr};
        std::string_view qubo_text, bits_text;
        if (!bind_args(sig, {args, nargs, kwnames}, bound) || !text_arg(bound[0], sig.params[0], qubo_text) ||
            !text_arg(bound[1], sig.params[1], bits_text))
            return nullptr;
        auto qubo = read_doc<vn::Qubo>(qubo_text, "Invalid QUBO JSON: ");
        if (!qubo) return nullptr;
        auto bits = read_doc<vn::Bits>(bits_text, "Invalid bits JSON: ");
        if (!bits) return nullptr;
        return PyFloat_FromDouble(vn::qubo_energy(*qubo, *bits));
    });
}

}  // namespace vn::py
