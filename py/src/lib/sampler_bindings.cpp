// CPU QUBO samplers: annealing, exact enumeration, tempering, population annealing.
#include "binding.hpp"
#include "functions.hpp"
#include "records/qubo_records.hpp"
#include "records/sampler_records.hpp"

namespace vn::py {

// Reads the QUBO document and the SA options document through their records, then runs solve_sa
// through json_call; a read failure of either document gets its own prefix from the second brace
// group.
PyObject* solve_qubo_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // A function-local static, so the name, parameter list and prefixes are built once, on the
    // first call.
    static const JsonFunction f{{"solve_qubo_json", {"qubo_json", "options_json"}, 2},
                                {"Invalid QUBO JSON: ", "Invalid SA options JSON: "}, ""};
    return json_call<vn::Qubo, vn::SaOptions>(
        f, {args, nargs, kwnames}, [](const vn::Qubo& q, const vn::SaOptions& o) { return vn::solve_sa(q, o); });
}

// Only max_vars reaches solve_exact, and a failure of the enumeration is reported under the prefix
// exact failed: .
PyObject* solve_exact_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const JsonFunction f{{"solve_exact_json", {"qubo_json", "options_json"}, 2},
                                {"Invalid QUBO JSON: ", "Invalid exact options JSON: "}, "exact failed: "};
    return json_call<vn::Qubo, vn::ExactOptions>(
        f, {args, nargs, kwnames},
        [](const vn::Qubo& q, const vn::ExactOptions& o) { return vn::solve_exact(q, o.max_vars); });
}

PyObject* solve_pt_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // The failure prefix is the same as the options prefix, so a refused ladder reads as a bad
    // options document.
    static const JsonFunction f{{"solve_pt_json", {"qubo_json", "options_json"}, 2},
                                {"Invalid QUBO JSON: ", "Invalid PT options JSON: "}, "Invalid PT options JSON: "};
    // The only failure of tempering is a ladder the options cannot describe,
    // refused before any work: an options fault.
    return json_call<vn::Qubo, vn::PtOptions>(
        f, {args, nargs, kwnames}, [](const vn::Qubo& q, const vn::PtOptions& o) { return vn::solve_pt(q, o); });
}

// Same shape as solve_pt_json, with computation failures reported under the PA options prefix.
PyObject* solve_pa_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const JsonFunction f{{"solve_pa_json", {"qubo_json", "options_json"}, 2},
                                {"Invalid QUBO JSON: ", "Invalid PA options JSON: "}, "Invalid PA options JSON: "};
    // As for tempering, the only failure is an options fault.
    return json_call<vn::Qubo, vn::PaOptions>(
        f, {args, nargs, kwnames}, [](const vn::Qubo& q, const vn::PaOptions& o) { return vn::solve_pa(q, o); });
}

}  // namespace vn::py
