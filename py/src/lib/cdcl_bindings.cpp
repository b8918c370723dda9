// SAT: the CDCL solver.
#include "binding.hpp"
#include "functions.hpp"
#include "records/cdcl_records.hpp"

namespace vn::py {

// The solver refuses only an unusable `var_decay`, which belongs to the
// options document, hence the options prefix for its message.
PyObject* solve_cdcl_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const JsonFunction f{{"solve_cdcl_json", {"cnf_json", "options_json"}, 2},
                                {"Invalid CNF JSON: ", "Invalid CDCL options JSON: "},
                                "Invalid CDCL options JSON: "};
    return json_call<vn::CnfInput, vn::CdclOptions>(f, {args, nargs, kwnames},
        [](const vn::CnfInput& cnf, const vn::CdclOptions& o) { return vn::solve_cdcl(cnf.n_vars, cnf.clauses, o); });
}

}  // namespace vn::py
