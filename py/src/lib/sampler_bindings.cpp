// CPU QUBO samplers: annealing, exact enumeration, tempering, population annealing.
#include "binding.hpp"
#include "functions.hpp"
#include "records/qubo_records.hpp"
#include "records/sampler_records.hpp"

namespace vn::py {

namespace {

// A ladder the options cannot describe is an options fault: its message
// goes behind the options prefix.
template <class R>
std::expected<R, std::string> behind(const char* prefix, std::expected<R, std::string> r) {
    if (!r) return std::unexpected(prefix + r.error());
    return r;
}

}  // namespace

PyObject* solve_qubo_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const JsonFunction f{{"solve_qubo_json", {"qubo_json", "options_json"}, 2},
                                {"Invalid QUBO JSON: ", "Invalid SA options JSON: "}, ""};
    return json_call<vn::Qubo, vn::SaOptions>(
        f, {args, nargs, kwnames}, [](const vn::Qubo& q, const vn::SaOptions& o) { return vn::solve_sa(q, o); });
}

PyObject* solve_exact_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const JsonFunction f{{"solve_exact_json", {"qubo_json", "options_json"}, 2},
                                {"Invalid QUBO JSON: ", "Invalid exact options JSON: "}, "exact failed: "};
    return json_call<vn::Qubo, vn::ExactOptions>(
        f, {args, nargs, kwnames},
        [](const vn::Qubo& q, const vn::ExactOptions& o) { return vn::solve_exact(q, o.max_vars); });
}

PyObject* solve_pt_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const JsonFunction f{{"solve_pt_json", {"qubo_json", "options_json"}, 2},
                                {"Invalid QUBO JSON: ", "Invalid PT options JSON: "}, ""};
    return json_call<vn::Qubo, vn::PtOptions>(f, {args, nargs, kwnames}, [](const vn::Qubo& q, const vn::PtOptions& o) {
        return behind(f.doc_prefixes[1], vn::solve_pt(q, o));
    });
}

PyObject* solve_pa_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const JsonFunction f{{"solve_pa_json", {"qubo_json", "options_json"}, 2},
                                {"Invalid QUBO JSON: ", "Invalid PA options JSON: "}, ""};
    return json_call<vn::Qubo, vn::PaOptions>(f, {args, nargs, kwnames}, [](const vn::Qubo& q, const vn::PaOptions& o) {
        return behind(f.doc_prefixes[1], vn::solve_pa(q, o));
    });
}

}  // namespace vn::py
