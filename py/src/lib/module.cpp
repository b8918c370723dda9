// Module `_native`: the function table and module initialisation.
#include "binding.hpp"
#include "functions.hpp"

namespace vn::py {

// Takes METH_NOARGS, so the second argument is always null. The returned text is fixed when the
// module is built.
static PyObject* version(PyObject*, PyObject*) { return PyUnicode_FromString("velmora-core 0.2.0"); }

// Stringising the name makes the Python-visible name the same as the C++ identifier. Casting
// through a plain function pointer type turns the fastcall signature into PyCFunction. The
// "name(args)\n--\n\n" head of the docstring is the form CPython reads as __text_signature__,
// which is what inspect.signature reports.
#define VN_ENTRY(name, signature, text) \
    {#name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(name)), METH_FASTCALL | METH_KEYWORDS, \
     signature "\n--\n\n" text}

// The table must end with the all-null sentinel, which is where CPython stops reading. The version
// entry is written out by hand because its signature already is a PyCFunction and it takes no
// arguments. The three thermo entries have an empty description, so their docstrings carry only
// the signature.
static PyMethodDef functions[] = {
    VN_ENTRY(qubo_energy_json, "qubo_energy_json(qubo_json, bits_json)",
             "Evaluate the QUBO energy on a given bit assignment."),
    VN_ENTRY(solve_qubo_json, "solve_qubo_json(qubo_json, options_json)",
             "Run simulated annealing and return the SampleSet as a JSON string. The solve runs without the "
             "interpreter lock, so the caller's other threads and signal handlers keep running while the chains "
             "sweep."),
    VN_ENTRY(solve_exact_json, "solve_exact_json(qubo_json, options_json)",
             "Run brute-force exact enumeration for small QUBOs."),
    VN_ENTRY(solve_pt_json, "solve_pt_json(qubo_json, options_json)",
             "Parallel tempering: K replicas at geometric beta values, Metropolis swaps every swap_interval "
             "sweeps; the interpreter lock is released for the whole solve."),
    VN_ENTRY(solve_pa_json, "solve_pa_json(qubo_json, options_json)",
             "Population annealing: R replicas walk a geometric beta ladder with systematic resampling between "
             "MCMC blocks; the interpreter lock is released."),
    VN_ENTRY(solve_sa_gpu_json, "solve_sa_gpu_json(qubo_json, options_json)",
             "Per-chain simulated annealing on the GPU (Metal on macOS, Vulkan or D3D12 elsewhere); returns "
             "best_bits, best_energy, chain_energies, adapter_name, backend_kind; raises ValueError when no GPU "
             "adapter is available, which the Python layer turns into its own backend-unavailable error."),
    VN_ENTRY(solve_pa_gpu_json, "solve_pa_gpu_json(qubo_json, options_json)",
             "Population annealing with one GPU thread per replica and resampling on the CPU between MCMC "
             "dispatches (only the energy vector crosses the bus); returns best_bits, best_energy, ess (per-step "
             "effective sample size), adapter_name, backend_kind; raises ValueError when no GPU adapter is "
             "available."),
    VN_ENTRY(solve_cdcl_json, "solve_cdcl_json(cnf_json, options_json)",
             "Solves a CNF instance with the system's CDCL solver; input keys `n_vars` (unsigned 32-bit) and "
             "`clauses` (an array of arrays of nonzero DIMACS literals positive = variable, negative = negation, "
             "1-indexed); options `CdclOptions` (`max_conflicts`, `seed`, `var_decay`, `luby_base`); returns "
             "`CdclResult` with status, assignment and counters; the lock is released."),
    VN_ENTRY(solve_sqa_json, "solve_sqa_json(qubo_json, options_json)",
             "Path-integral Monte Carlo simulated quantum annealing: the transverse field Gamma of an Ising "
             "Hamiltonian is annealed from large to small over M Trotter slices; returns SqaResult with best_bits, "
             "best_energy, the final Trotter-slice configurations and an optional diagnostics block when "
             "collect_diagnostics is true; the lock is released."),
    VN_ENTRY(solve_heisenberg_sse_json, "solve_heisenberg_sse_json(input_json, options_json)",
             "Stochastic series expansion for the S=1/2 Heisenberg antiferromagnet; returns energy per spin, "
             "specific heat, uniform susceptibility and the operator-string fill; the interpreter lock is released."),
    VN_ENTRY(solve_tfim_sse_json, "solve_tfim_sse_json(input_json, options_json)",
             "Stochastic series expansion for the transverse-field Ising model with arbitrary couplings; "
             "returns energy, energy per spin, mean squared magnetisation, mean operator count, cutoff and sweeps; "
             "the interpreter lock is released."),
    VN_ENTRY(find_energy_function_continuous_json, "find_energy_function_continuous_json(input_json)",
             "Finds a quadratic energy function V(x) = xᵀPx certifying continuous-time stability of "
             "ẋ = Ax (AᵀP + PA ≺ 0)."),
    VN_ENTRY(find_energy_function_discrete_json, "find_energy_function_discrete_json(input_json)",
             "Finds V(x) = xᵀPx certifying discrete-time stability of x⁺ = Ax (AᵀPA − P ≺ 0)."),
    VN_ENTRY(state_feedback_continuous_json, "state_feedback_continuous_json(input_json)",
             "Given (A, B) finds K and P certifying closed-loop stability of ẋ = (A + BK)x; input keys `n`, "
             "`m_input` (m), `a` (row-major n×n) and `b` (row-major n×m)."),
    VN_ENTRY(hinf_analysis_json, "hinf_analysis_json(input_json)",
             "Bounded-real-lemma H∞ analysis: verifies ‖T_zw‖∞ < γ for the plant (A, B, C, D); "
             "input keys `n`, `m_w`, `p_z`, `a`, `b`, `c`, `d`, `gamma`, all matrices row-major."),
    VN_ENTRY(is_polynomial_sos_json, "is_polynomial_sos_json(input_json)",
             "Checks whether one polynomial (in the polynomial document form) is a sum of squares."),
    VN_ENTRY(sos_lyapunov_json, "sos_lyapunov_json(input_json)",
             "Finds an SOS polynomial Lyapunov function for ẋ = f(x); input keys `f` (an array of polynomials), "
             "`lyapunov_degree` (d) and `epsilon` (ε)."),
    {"version", version, METH_NOARGS, "version()\n--\n\nReports the build's version for traceability."},
    VN_ENTRY(thermo_cholesky_solve, "thermo_cholesky_solve(a, b)", ""),
    VN_ENTRY(thermo_eigh, "thermo_eigh(a)", ""),
    VN_ENTRY(thermo_continuous_lyapunov, "thermo_continuous_lyapunov(a, q)", ""),
    {nullptr, nullptr, 0, nullptr},
};

#undef VN_ENTRY

// m_size 0 (not -1) makes CPython run the initialiser again in every other
// interpreter, where it refuses to load.
static PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "_native", "", 0, functions,
                                 nullptr, nullptr, nullptr, nullptr};

// Stays -1 until an initialisation succeeds. After that it holds the ID of the interpreter that
// owns the module.
static std::int64_t owner_interpreter = -1;

// The steps run in a fixed order. It checks the interpreter, creates the exception type once,
// builds the module, adds the exception, and records the owner last. A failure at any step leaves
// the owner unclaimed, so a later import can still succeed.
static PyObject* init() {
    // Interpreter IDs are non-negative, which is why -1 can mean that no owner exists yet.
    const std::int64_t here = PyInterpreterState_GetID(PyInterpreterState_Get());
    // A repeated initialisation in the owning interpreter passes this check, for example after the
    // module is removed from sys.modules and imported again. Only a different interpreter is
    // refused.
    if (owner_interpreter >= 0 && owner_interpreter != here) {
        PyErr_SetString(PyExc_ImportError,
                        "velmora_native._native does not support sub-interpreters: "
                        "import it only from the main interpreter");
        return nullptr;
    }
    // The exception type is created once per process and reused by every later initialisation.
    // Deriving from BaseException means a caller's "except Exception" handler does not catch it.
    if (!InternalFault) {
        InternalFault = PyErr_NewExceptionWithDoc(
            "velmora_native._native.InternalFault",
            "An internal check failed during a call; the call was abandoned and released what it held.",
            PyExc_BaseException, nullptr);
        // On failure CPython has already set the error, and InternalFault stays null, so the next
        // import tries again.
        if (!InternalFault) return nullptr;
    }
    PyObject* m = PyModule_Create(&module_def);
    if (!m) return nullptr;
    // PyModule_AddObject steals a reference only when it succeeds. The extra reference is taken
    // first so the static keeps its own.
    Py_INCREF(InternalFault);
    if (PyModule_AddObject(m, "InternalFault", InternalFault) < 0) {
        // On failure the stolen reference was not taken, so it is dropped here. The static keeps
        // its own reference, and the half-built module is released.
        Py_DECREF(InternalFault);
        Py_DECREF(m);
        return nullptr;
    }
    // The owner is recorded only after the module is complete.
    owner_interpreter = here;
    return m;
}

}  // namespace vn::py

// CPython finds the initialiser by the name PyInit_ followed by the module name, so this must stay
// in step with "_native" in module_def.
PyMODINIT_FUNC PyInit__native() { return vn::py::init(); }
