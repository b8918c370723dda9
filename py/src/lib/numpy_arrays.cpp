/*
 * Moves float64 values between NumPy arrays and Eigen dense matrices. float64_array_arg checks an
 * argument's class, dtype and rank, and raises a TypeError describing what it got. copy_to_matrix
 * and new_array copy through copy_grid, which addresses both sides by byte strides, so transposed,
 * sliced or reversed views are read directly. The NumPy API table is loaded by numpy_ready, and
 * only float64_array_arg calls it. A successful float64_array_arg call must therefore come before
 * copy_to_matrix or new_array.
 */
#include "numpy_arrays.hpp"

#include <algorithm>
#include <cstring>
#include <string>

// Must come before the NumPy header to hide the API that was deprecated after NumPy 1.7.
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

namespace vn::py {

namespace {

// The API table is private to this file; it is filled on first use, always
// under the interpreter lock.
bool numpy_ready() {
    // A failed import leaves ready false, so the next call tries again. The Python error set by
    // _import_array is what float64_array_arg's -1 return carries.
    static bool ready = false;
    if (!ready) ready = _import_array() >= 0;
    return ready;
}

// A negative rank means that any rank is accepted and adds nothing. A rank of 2 gives ", 2-D".
std::string shape_word(int ndim) { return ndim < 0 ? "" : ", " + std::to_string(ndim) + "-D"; }

// "numpy.ndarray[int64, 2-D]" for arrays, the type's name for anything else.
std::string describe(PyObject* obj) {
    // For a non-array argument such as a list this is just "list".
    std::string text = Py_TYPE(obj)->tp_name;
    if (!PyArray_Check(obj)) return text;
    auto* arr = reinterpret_cast<PyArrayObject*>(obj);
    std::string dtype = "?";
    // Any failure in str() or in the UTF-8 conversion leaves the dtype shown as "?".
    if (PyObject* s = PyObject_Str(reinterpret_cast<PyObject*>(PyArray_DESCR(arr)))) {
        if (const char* u = PyUnicode_AsUTF8(s)) dtype = u;
        Py_DECREF(s);
    }
    // Clears any error from the dtype conversion so that only the TypeError raised by the caller
    // remains.
    PyErr_Clear();
    return text + "[" + dtype + shape_word(PyArray_NDIM(arr)) + "]";
}

bool is_float64(PyArrayObject* arr) {
    PyArray_Descr* f8 = PyArray_DescrFromType(NPY_DOUBLE);
    // Accepts any descriptor that NumPy deems equivalent to a native double, not only the exact
    // descriptor object.
    const bool same = PyArray_EquivTypes(PyArray_DESCR(arr), f8);
    Py_DECREF(f8);
    return same;
}

// Copies an r×c grid of doubles between two strided layouts (byte strides,
// possibly negative), in square tiles so that neither side is walked across
// cache lines one element at a time.
void copy_grid(npy_intp rows, npy_intp cols, const char* src, npy_intp s_row, npy_intp s_col, char* dst,
               npy_intp d_row, npy_intp d_col) {
    // A 32×32 tile of doubles is 8 KiB on each side. Copying one element at a time with memcpy
    // also copes with data that is not aligned to 8 bytes.
    constexpr npy_intp tile = 32;
    for (npy_intp i0 = 0; i0 < rows; i0 += tile)
        for (npy_intp j0 = 0; j0 < cols; j0 += tile)
            for (npy_intp i = i0; i < std::min(rows, i0 + tile); ++i)
                for (npy_intp j = j0; j < std::min(cols, j0 + tile); ++j)
                    std::memcpy(dst + i * d_row + j * d_col, src + i * s_row + j * s_col, sizeof(double));
}

}  // namespace

// For example, passing a list as 'a' with ndim 2 raises "argument 'a': 'list' object cannot be
// converted to 'numpy.ndarray[float64, 2-D]'".
int float64_array_arg(PyObject* obj, const char* param, int ndim) {
    if (!numpy_ready()) return -1;
    if (PyArray_Check(obj)) {
        auto* arr = reinterpret_cast<PyArrayObject*>(obj);
        if (is_float64(arr) && (ndim < 0 || PyArray_NDIM(arr) == ndim)) return PyArray_NDIM(arr);
    }
    const std::string wanted = "numpy.ndarray[float64" + shape_word(ndim) + "]";
    PyErr_Format(PyExc_TypeError, "argument '%s': '%s' object cannot be converted to '%s'", param,
                 describe(obj).c_str(), wanted.c_str());
    return -1;
}

// Does not check the dtype or the rank itself and relies on an earlier accepted float64_array_arg
// call. A zero-length dimension makes the copy loops do nothing.
Eigen::MatrixXd copy_to_matrix(PyObject* array) {
    auto* arr = reinterpret_cast<PyArrayObject*>(array);
    const npy_intp* dims = PyArray_DIMS(arr);
    const npy_intp* strides = PyArray_STRIDES(arr);
    const bool matrix = PyArray_NDIM(arr) == 2;
    // A 1-D array of length k becomes k×1. Its column stride of 0 is never used, since j stays 0.
    const npy_intp rows = dims[0], cols = matrix ? dims[1] : 1;
    Eigen::MatrixXd m(rows, cols);
    // The destination is Eigen's column-major storage. Element (i, j) lands at byte i·8 +
    // j·rows·8.
    copy_grid(rows, cols, static_cast<const char*>(PyArray_DATA(arr)), strides[0], matrix ? strides[1] : 0,
              reinterpret_cast<char*>(m.data()), sizeof(double), rows * npy_intp{sizeof(double)});
    return m;
}

PyObject* new_array(const Eigen::MatrixXd& m) {
    npy_intp dims[2] = {m.rows(), m.cols()};
    PyObject* out = PyArray_SimpleNew(2, dims, NPY_DOUBLE);
    if (!out) return nullptr;
    // The source is column-major and the destination row-major. For a 2×3 matrix, element (0, 1)
    // is read at byte 16 and written at byte 8.
    copy_grid(dims[0], dims[1], reinterpret_cast<const char*>(m.data()), sizeof(double),
              dims[0] * npy_intp{sizeof(double)}, static_cast<char*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(out))),
              dims[1] * npy_intp{sizeof(double)}, sizeof(double));
    return out;
}

PyObject* new_array(const Eigen::VectorXd& v) {
    npy_intp dims[1] = {v.size()};
    PyObject* out = PyArray_SimpleNew(1, dims, NPY_DOUBLE);
    if (!out) return nullptr;
    // The copy is skipped for an empty vector, whose data pointer may be null. Calling memcpy with
    // a null pointer is undefined behaviour even for zero bytes.
    if (v.size() > 0)
        std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(out)), v.data(), sizeof(double) * v.size());
    return out;
}

}  // namespace vn::py
