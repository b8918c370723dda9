// Dense symmetric linear algebra on NumPy arrays.  Arguments are copied into
// matrices while the lock is held; the kernels run without it.
#include <string>

#include "binding.hpp"
#include "functions.hpp"
#include "numpy_arrays.hpp"
#include "thermo_linalg.hpp"

namespace vn::py {

namespace {

// numpy.linalg.LinAlgError(message), looked up at the time of the failure; an
// error on the way (import, attribute, construction) is raised instead.
PyObject* raise_linalg_error(const std::string& message) {
    // The module is imported at each failure, not cached; if the import fails, its exception stays
    // set and nullptr is returned.
    PyObject* linalg = PyImport_ImportModule("numpy.linalg");
    if (!linalg) return nullptr;
    PyObject* type = PyObject_GetAttrString(linalg, "LinAlgError");
    // The module reference is dropped as soon as the attribute is taken, since type holds its own
    // reference.
    Py_DECREF(linalg);
    if (!type) return nullptr;
    // Format s builds a single string argument from the message, so the exception is constructed
    // with that one string.
    PyObject* error = PyObject_CallFunction(type, "s", message.c_str());
    Py_DECREF(type);
    if (!error) return nullptr;
    // PyErr_SetObject takes its own references, so the local one is released next; returning
    // nullptr signals the exception now set.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error)), error);
    Py_DECREF(error);
    return nullptr;
}

}  // namespace

// Solves a x = b for float64 arrays, where a must be 2-D and b 1-D or 2-D, and the result takes
// b's shape.
PyObject* thermo_cholesky_solve(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const Signature sig{"thermo_cholesky_solve", {"a", "b"}, 2};
    return guarded([&]() -> PyObject* {
        PyObject* bound[2] = {nullptr, nullptr};
        if (!bind_args(sig, {args, nargs, kwnames}, bound) || float64_array_arg(bound[0], "a", 2) < 0) return nullptr;
        // The dimension count returned for b is checked here because the shape of the result
        // depends on it.
        const int b_ndim = float64_array_arg(bound[1], "b", -1);
        if (b_ndim < 0) return nullptr;
        if (b_ndim != 1 && b_ndim != 2)
            return raise_value_error("b must be 1-D or 2-D, got " + std::to_string(b_ndim) + "-D");
        auto a = copy_to_matrix(bound[0]);
        auto b = copy_to_matrix(bound[1]);
        // The copies were made while the lock was held and are moved into the kernel, which runs
        // without it.
        auto x = without_gil([&] { return thermo::cholesky_solve(std::move(a), std::move(b)); });
        if (!x) {
            // Errors whose text contains positive definite are raised as numpy.linalg.LinAlgError,
            // and any other error as ValueError.
            if (x.error().find("positive definite") != std::string::npos) return raise_linalg_error(x.error());
            return raise_value_error(x.error());
        }
        // For a 1-D b the single column is returned as a vector: a b of length 3 gives a 3x1 x and
        // a 1-D result of length 3.
        if (b_ndim == 1) return new_array(Eigen::VectorXd(x->col(0)));
        return new_array(*x);
    });
}

PyObject* thermo_eigh(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const Signature sig{"thermo_eigh", {"a", nullptr}, 1};
    return guarded([&]() -> PyObject* {
        PyObject* bound[2] = {nullptr, nullptr};
        if (!bind_args(sig, {args, nargs, kwnames}, bound) || float64_array_arg(bound[0], "a", 2) < 0) return nullptr;
        auto a = copy_to_matrix(bound[0]);
        auto eig = without_gil([&] { return thermo::symmetric_eigh(std::move(a)); });
        if (!eig) return raise_value_error(eig.error());
        // If w fails, v is never built; PyTuple_Pack takes its own references, so both locals are
        // released either way, and a failed pack returns nullptr.
        PyObject* w = new_array(eig->values);
        PyObject* v = w ? new_array(eig->vectors) : nullptr;
        PyObject* pair = v ? PyTuple_Pack(2, w, v) : nullptr;
        Py_XDECREF(w);
        Py_XDECREF(v);
        return pair;
    });
}

// Both a and q must be 2-D float64; the copies are const and are passed by reference to
// lyapunov_symmetric.
PyObject* thermo_continuous_lyapunov(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const Signature sig{"thermo_continuous_lyapunov", {"a", "q"}, 2};
    return guarded([&]() -> PyObject* {
        PyObject* bound[2] = {nullptr, nullptr};
        if (!bind_args(sig, {args, nargs, kwnames}, bound) || float64_array_arg(bound[0], "a", 2) < 0 ||
            float64_array_arg(bound[1], "q", 2) < 0)
            return nullptr;
        const auto a = copy_to_matrix(bound[0]);
        const auto q = copy_to_matrix(bound[1]);
        auto x = without_gil([&] { return thermo::lyapunov_symmetric(a, q); });
        if (!x) return raise_value_error(x.error());
        return new_array(*x);
    });
}

}  // namespace vn::py
