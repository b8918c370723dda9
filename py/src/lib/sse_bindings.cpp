// Quantum Monte Carlo: Heisenberg and transverse-field Ising series expansion.
#include "binding.hpp"
#include "functions.hpp"
#include "records/sse_records.hpp"

namespace vn::py {

// Input that reads but cannot be simulated (a site index out of range, an
// unusable bond graph) is refused under the input document's prefix.
PyObject* solve_heisenberg_sse_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const JsonFunction f{{"solve_heisenberg_sse_json", {"input_json", "options_json"}, 2},
                                {"Invalid Heisenberg input JSON: ", "Invalid SSE options JSON: "},
                                "Invalid Heisenberg input JSON: "};
    return json_call<vn::HeisenbergInput, vn::HeisenbergSseOptions>(
        f, {args, nargs, kwnames}, [](const vn::HeisenbergInput& in, const vn::HeisenbergSseOptions& o) {
            std::vector<vn::HeisenbergBond> bonds;
            bonds.reserve(in.bonds.size());
            for (const auto& [i, j] : in.bonds) bonds.emplace_back(i, j);
            return vn::solve_heisenberg_sse(in.n_sites, bonds, o);
        });
}

PyObject* solve_tfim_sse_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const JsonFunction f{{"solve_tfim_sse_json", {"input_json", "options_json"}, 2},
                                {"Invalid TFIM input JSON: ", "Invalid TFIM SSE options JSON: "},
                                "Invalid TFIM input JSON: "};
    return json_call<vn::TfimInput, vn::TfimSseOptions>(
        f, {args, nargs, kwnames}, [](const vn::TfimInput& in, const vn::TfimSseOptions& o) {
            return vn::solve_tfim_sse(in.n_sites, in.core_bonds(), o);
        });
}

}  // namespace vn::py
