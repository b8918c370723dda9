// The one place where Python meets the core: argument binding, the
// JSON-in/JSON-out sequence, release of the interpreter lock, and the mapping
// of every failure to a Python exception.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "doc/codec.hpp"

namespace vn::py {

// The exception raised when an internal check fails; derives from BaseException.
extern PyObject* InternalFault;

// Arguments as the fast-call keyword convention hands them over.
struct FastArgs {
    PyObject* const* args;
    Py_ssize_t nargs;
    PyObject* kwnames;
};

// A function's name and its parameters, all required, by position or keyword.
struct Signature {
    const char* name;
    std::array<const char*, 2> params;
    int count;
};

// Binds the arguments to the parameters (borrowed references); on failure
// raises TypeError with CPython's wording and returns false.
bool bind_args(const Signature& sig, FastArgs a, PyObject** bound);

// The UTF-8 text of a str argument, borrowed from the object; raises
// TypeError "argument 'p': 'T' object cannot be converted to 'str'" otherwise.
bool text_arg(PyObject* obj, const char* param, std::string_view& text);

PyObject* raise_value_error(const std::string& message);

// Maps the exception in flight to a Python exception; call from catch (...).
PyObject* raise_current_exception();

// Runs `body` and maps any C++ exception escaping it.
template <class F>
PyObject* guarded(F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return raise_current_exception();
    }
}

// Runs `fn` with the interpreter lock released.  Nothing in `fn` may touch
// Python objects; an exception it throws is carried across and rethrown once
// the lock is held again.
template <class F>
auto without_gil(F&& fn) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    std::optional<R> result;
    std::exception_ptr error;
    Py_BEGIN_ALLOW_THREADS
    try {
        result.emplace(fn());
    } catch (...) {
        error = std::current_exception();
    }
    Py_END_ALLOW_THREADS
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

// Reads a document; raises ValueError "<prefix><reader message>" on failure.
template <class T>
std::optional<T> read_doc(std::string_view text, const char* prefix) {
    auto parsed = doc::parse<T>(text);
    if (!parsed) {
        raise_value_error(prefix + parsed.error());
        return std::nullopt;
    }
    return std::move(*parsed);
}

template <class T>
struct IsExpected : std::false_type {};
template <class T, class E>
struct IsExpected<std::expected<T, E>> : std::true_type {};

// The result record as compact JSON, or the computation's failure message.
template <class R>
std::expected<std::string, std::string> to_json_or_failure(R&& result) {
    if constexpr (IsExpected<std::remove_cvref_t<R>>::value) {
        if (!result) return std::unexpected(std::move(result.error()));
        return doc::to_json(*result);
    } else {
        return doc::to_json(result);
    }
}

// The fixed words of one JSON function.
struct JsonFunction {
    Signature sig;
    std::array<const char*, 2> doc_prefixes;  // per document: "Invalid QUBO JSON: ", ...
    const char* failure_prefix;               // before a computation's message ("" for none)
};

// The JSON-in/JSON-out sequence: bind, take the texts in order, read the
// documents in order, compute without the lock, write the result.
// `compute` takes the records and returns a result record, or
// std::expected<record, std::string> when the computation can fail.
template <class... Docs, class Compute>
PyObject* json_call(const JsonFunction& f, FastArgs a, Compute&& compute) {
    static_assert(sizeof...(Docs) == 1 || sizeof...(Docs) == 2);
    return guarded([&]() -> PyObject* {
        PyObject* bound[2] = {nullptr, nullptr};
        if (!bind_args(f.sig, a, bound)) return nullptr;
        std::string_view texts[2];
        for (int k = 0; k < f.sig.count; ++k)
            if (!text_arg(bound[k], f.sig.params[k], texts[k])) return nullptr;

        auto run = [&]<std::size_t... I>(std::index_sequence<I...>) -> PyObject* {
            std::tuple<std::optional<Docs>...> docs;
            bool ok = true;
            // Read in order; the first failure stops the rest.
            ((ok = ok && (std::get<I>(docs) = read_doc<Docs>(texts[I], f.doc_prefixes[I])).has_value()), ...);
            if (!ok) return nullptr;
            auto out = without_gil([&] { return to_json_or_failure(compute(*std::get<I>(docs)...)); });
            if (!out) return raise_value_error(f.failure_prefix + out.error());
            return PyUnicode_FromStringAndSize(out->data(), static_cast<Py_ssize_t>(out->size()));
        };
        return run(std::index_sequence_for<Docs...>{});
    });
}

}  // namespace vn::py
