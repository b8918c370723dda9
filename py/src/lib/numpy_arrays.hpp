// NumPy arrays to and from dense matrices.  Only numpy_arrays.cpp sees the
// NumPy C API (and imports it on first use); callers deal in PyObject*.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <Eigen/Dense>

namespace vn::py {

// Accepts an ndarray (or subclass) of a float64-equivalent dtype with `ndim`
// dimensions (any number when ndim < 0) and returns its dimension count.  Any
// other object raises TypeError "argument 'p': 'T' object cannot be converted
// to 'R'" and returns -1.
int float64_array_arg(PyObject* obj, const char* param, int ndim);

// The values of an accepted 1-D or 2-D array, strides honoured (a 1-D array
// becomes one column).  Call with the interpreter lock held.
Eigen::MatrixXd copy_to_matrix(PyObject* array);

// New C-ordered float64 arrays owning their data; nullptr with the Python
// error set on failure.
PyObject* new_array(const Eigen::MatrixXd& m);
PyObject* new_array(const Eigen::VectorXd& v);

}  // namespace vn::py
