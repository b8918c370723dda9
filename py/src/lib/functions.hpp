// The module's functions, one declaration each; the table is in module.cpp.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace vn::py {

#define VN_FASTCALL(name) PyObject* name(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)

VN_FASTCALL(qubo_energy_json);
VN_FASTCALL(find_energy_function_continuous_json);
VN_FASTCALL(find_energy_function_discrete_json);
VN_FASTCALL(state_feedback_continuous_json);
VN_FASTCALL(hinf_analysis_json);
VN_FASTCALL(is_polynomial_sos_json);
VN_FASTCALL(sos_lyapunov_json);

#undef VN_FASTCALL

}  // namespace vn::py
