// Simulated quantum annealing.
#include "binding.hpp"
#include "functions.hpp"
#include "records/qubo_records.hpp"
#include "records/sqa_records.hpp"

namespace vn::py {

// Reads a QUBO document and an SqaOptions document and passes both unchanged to solve_sqa; the
// argument names and both read-error prefixes are fixed once in the static JsonFunction.
PyObject* solve_sqa_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const JsonFunction f{{"solve_sqa_json", {"qubo_json", "options_json"}, 2},
                                {"Invalid QUBO JSON: ", "Invalid SQA options JSON: "}, ""};
    return json_call<vn::Qubo, vn::SqaOptions>(f, {args, nargs, kwnames},
        [](const vn::Qubo& q, const vn::SqaOptions& o) { return vn::solve_sqa(q, o); });
}

}  // namespace vn::py
