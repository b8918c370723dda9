// The module's functions, one declaration each; the table is in module.cpp.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace vn::py {

// Expands to the signature CPython expects for METH_FASTCALL | METH_KEYWORDS. The first parameter
// is the unused module object. args holds the nargs positional values, followed by one value for
// each name in the kwnames tuple. kwnames is null when no keywords were passed.
#define VN_FASTCALL(name) PyObject* name(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)

// Each definition must match this signature exactly, because module.cpp casts every address
// through a plain function pointer into its table and CPython calls it back with these parameters.
VN_FASTCALL(qubo_energy_json);
VN_FASTCALL(solve_qubo_json);
VN_FASTCALL(solve_exact_json);
VN_FASTCALL(solve_pt_json);
VN_FASTCALL(solve_pa_json);
VN_FASTCALL(solve_sa_gpu_json);
VN_FASTCALL(solve_pa_gpu_json);
VN_FASTCALL(solve_cdcl_json);
VN_FASTCALL(solve_sqa_json);
VN_FASTCALL(solve_heisenberg_sse_json);
VN_FASTCALL(solve_tfim_sse_json);
VN_FASTCALL(find_energy_function_continuous_json);
VN_FASTCALL(find_energy_function_discrete_json);
VN_FASTCALL(state_feedback_continuous_json);
VN_FASTCALL(hinf_analysis_json);
VN_FASTCALL(is_polynomial_sos_json);
VN_FASTCALL(sos_lyapunov_json);
VN_FASTCALL(thermo_cholesky_solve);
VN_FASTCALL(thermo_eigh);
VN_FASTCALL(thermo_continuous_lyapunov);

#undef VN_FASTCALL

}  // namespace vn::py
