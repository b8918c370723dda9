/*
 * Binds Python fast-call arguments to a small fixed list of required parameters, with CPython's
 * own error wording. It borrows UTF-8 text from str arguments and turns C++ exceptions into Python
 * errors. Each failing path sets the Python error first and then returns false or nullptr, so
 * callers can pass that straight back to the interpreter.
 */
#include "binding.hpp"

#include <new>
#include <stdexcept>
#include <vector>

#include "fault.hpp"

namespace vn::py {

PyObject* InternalFault = nullptr;

static std::string quoted(const char* name) { return std::string("'") + name + "'"; }

bool bind_args(const Signature& sig, FastArgs a, PyObject** bound) {
    const std::string fn = std::string(sig.name) + "()";
    // Too many positional arguments is reported before any keyword is looked at.
    if (a.nargs > sig.count) {
        PyErr_Format(PyExc_TypeError, "%s takes %d positional arguments but %zd %s given", fn.c_str(), sig.count,
                     a.nargs, a.nargs == 1 ? "was" : "were");
        return false;
    }
    // The caller must pass bound all null; a non-null slot later means the parameter was already
    // given.
    for (Py_ssize_t k = 0; k < a.nargs; ++k) bound[k] = a.args[k];

    // Keyword values follow the positional ones in args, in kwnames order.
    const Py_ssize_t nkw = a.kwnames ? PyTuple_GET_SIZE(a.kwnames) : 0;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* key = PyTuple_GET_ITEM(a.kwnames, k);
        const char* name = PyUnicode_AsUTF8(key);
        // PyUnicode_AsUTF8 has already set the Python error.
        if (!name) return false;
        int slot = -1;
        for (int p = 0; p < sig.count; ++p)
            if (std::string_view(name) == sig.params[p]) slot = p;
        if (slot < 0) {
            PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%s'", fn.c_str(), name);
            return false;
        }
        // A keyword that names a parameter already filled by position, or repeats an earlier
        // keyword, is refused.
        if (bound[slot]) {
            PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'", fn.c_str(), name);
            return false;
        }
        bound[slot] = a.args[a.nargs + k];
    }

    std::vector<const char*> missing;
    for (int p = 0; p < sig.count; ++p)
        if (!bound[p]) missing.push_back(sig.params[p]);
    if (!missing.empty()) {
        // There are at most two parameters, so the message names one, or two joined with "and".
        std::string names = quoted(missing[0]);
        if (missing.size() == 2) names += " and " + quoted(missing[1]);
        PyErr_Format(PyExc_TypeError, "%s missing %zu required positional %s: %s", fn.c_str(), missing.size(),
                     missing.size() == 1 ? "argument" : "arguments", names.c_str());
        return false;
    }
    return true;
}

bool text_arg(PyObject* obj, const char* param, std::string_view& text) {
    if (!PyUnicode_Check(obj)) {
        PyErr_Format(PyExc_TypeError, "argument '%s': '%s' object cannot be converted to 'str'", param,
                     Py_TYPE(obj)->tp_name);
        return false;
    }
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(obj, &size);  // cached in the object, not copied
    if (!data) return false;
    // The view stays valid only as long as obj is alive.
    text = std::string_view(data, static_cast<std::size_t>(size));
    return true;
}

PyObject* raise_value_error(const std::string& message) {
    PyErr_SetString(PyExc_ValueError, message.c_str());
    return nullptr;
}

PyObject* raise_current_exception() {
    try {
        // The bare throw rethrows the exception being handled, so this must run inside a catch
        // block.
        throw;
    } catch (const vn::InternalFault& e) {
        PyErr_SetString(InternalFault, e.what());
    } catch (const std::bad_alloc&) {
        // Allocation and length failures both become MemoryError; any other std::exception becomes
        // InternalFault with its what() text.
        PyErr_NoMemory();
    } catch (const std::length_error&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(InternalFault, e.what());
    } catch (...) {
        PyErr_SetString(InternalFault, "unknown internal error");
    }
    return nullptr;
}

}  // namespace vn::py
