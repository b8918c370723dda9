// GPU samplers: simulated annealing and population annealing.
#include "binding.hpp"
#include "functions.hpp"
#include "records/gpu_records.hpp"
#include "records/qubo_records.hpp"

namespace vn::py {

namespace {

// The wgpu package ships the native library in its resources folder; its
// location is found once, without importing the package, and handed to the
// core, which loads the library on the first GPU call.  Where the package is
// missing the core falls back to the system's search path and reports.
void locate_gpu_library() {
    static bool located = false;
    if (located) return;
    located = true;
    PyObject* util = PyImport_ImportModule("importlib.util");
    PyObject* spec = util ? PyObject_CallMethod(util, "find_spec", "s", "wgpu") : nullptr;
    PyObject* dirs = spec && spec != Py_None ? PyObject_GetAttrString(spec, "submodule_search_locations") : nullptr;
    PyObject* first = dirs && PySequence_Check(dirs) && PySequence_Size(dirs) > 0 ? PySequence_GetItem(dirs, 0) : nullptr;
    const char* dir = first && PyUnicode_Check(first) ? PyUnicode_AsUTF8(first) : nullptr;
    if (dir) vn::gpu::set_library_dir(std::string(dir) + "/resources");
    Py_XDECREF(first);
    Py_XDECREF(dirs);
    Py_XDECREF(spec);
    Py_XDECREF(util);
    PyErr_Clear();  // a failed look-up only means the fallback is used
}

}  // namespace

PyObject* solve_sa_gpu_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const JsonFunction f{{"solve_sa_gpu_json", {"qubo_json", "options_json"}, 2},
                                {"Invalid QUBO JSON: ", "Invalid GPU SA options JSON: "},
                                "GPU SA failed: "};
    locate_gpu_library();
    return json_call<vn::Qubo, vn::GpuSaOptions>(f, {args, nargs, kwnames},
        [](const vn::Qubo& q, const vn::GpuSaOptions& o) { return vn::solve_sa_gpu(q, o); });
}

PyObject* solve_pa_gpu_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const JsonFunction f{{"solve_pa_gpu_json", {"qubo_json", "options_json"}, 2},
                                {"Invalid QUBO JSON: ", "Invalid GPU PA options JSON: "},
                                "GPU PA failed: "};
    locate_gpu_library();
    return json_call<vn::Qubo, vn::GpuPaOptions>(f, {args, nargs, kwnames},
        [](const vn::Qubo& q, const vn::GpuPaOptions& o) { return vn::solve_pa_gpu(q, o); });
}

}  // namespace vn::py
