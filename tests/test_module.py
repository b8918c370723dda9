"""The module surface: registration, argument binding, errors, the lock."""

import json
import subprocess
import sys
import textwrap
import threading

import pytest

import velmora_native
from velmora_native import _native


def test_version_and_module_identity():
    assert _native.version() == "velmora-core 0.2.0"
    assert velmora_native.version() == "velmora-core 0.2.0"
    assert _native.__doc__ == ""
    assert velmora_native.InternalFault is _native.InternalFault
    assert _native.InternalFault.__bases__ == (BaseException,)
    import importlib

    assert importlib.import_module("velmora_native._native") is _native


TABLE = ["qubo_energy_json", "solve_qubo_json", "solve_exact_json", "solve_pt_json", "solve_pa_json",
         "solve_sa_gpu_json", "solve_pa_gpu_json", "solve_cdcl_json", "solve_sqa_json",
         "solve_heisenberg_sse_json", "solve_tfim_sse_json", "find_energy_function_continuous_json",
         "find_energy_function_discrete_json", "state_feedback_continuous_json", "hinf_analysis_json",
         "is_polynomial_sos_json", "sos_lyapunov_json", "version", "thermo_cholesky_solve", "thermo_eigh",
         "thermo_continuous_lyapunov"]


def test_functions_registered_in_table_order():
    registered = [name for name, value in vars(_native).items() if callable(value) and name in TABLE]
    assert registered == [name for name in TABLE if name in registered]
    for name in registered:
        fn = getattr(_native, name)
        first = fn.__doc__.split("\n")[0] if fn.__doc__ else ""
        assert fn.__text_signature__ is not None, name
        assert not first.startswith(name), name  # the signature line is consumed by CPython


def test_docstrings_are_text_signatures():
    for name in ("qubo_energy_json", "version"):
        fn = getattr(_native, name)
        assert fn.__text_signature__ is not None
    assert _native.qubo_energy_json.__doc__ == "Evaluate the QUBO energy on a given bit assignment."
    assert _native.qubo_energy_json.__text_signature__ == "(qubo_json, bits_json)"


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((), {}, "qubo_energy_json() missing 2 required positional arguments: 'qubo_json' and 'bits_json'"),
        (("{}",), {}, "qubo_energy_json() missing 1 required positional argument: 'bits_json'"),
        (("{}", "[]", "x"), {}, "qubo_energy_json() takes 2 positional arguments but 3 were given"),
        (("{}",), {"qubo_json": "{}"}, "qubo_energy_json() got multiple values for argument 'qubo_json'"),
        ((), {"qubo_json": "{}", "bits": "[]"}, "qubo_energy_json() got an unexpected keyword argument 'bits'"),
        ((1, 2), {}, "argument 'qubo_json': 'int' object cannot be converted to 'str'"),
        (("{}", b"[]"), {}, "argument 'bits_json': 'bytes' object cannot be converted to 'str'"),
    ],
)
def test_binding_errors(args, kwargs, message):
    with pytest.raises(TypeError) as info:
        _native.qubo_energy_json(*args, **kwargs)
    assert str(info.value) == message


def test_keywords_equal_positions(small_qubo):
    a = _native.qubo_energy_json(small_qubo, "[1, 1, 1]")
    b = _native.qubo_energy_json(bits_json="[1, 1, 1]", qubo_json=small_qubo)
    assert a == b == 0.25 - 1.0 + 2.0 - 0.5


def test_str_subclass_is_text(small_qubo):
    class Text(str):
        pass

    assert _native.qubo_energy_json(Text(small_qubo), Text("[0, 0, 0]")) == 0.25


@pytest.mark.parametrize(
    "qubo, bits, message",
    [
        ("", "[]", "Invalid QUBO JSON: EOF while parsing a value at line 1 column 0"),
        ('{"n": 1} x', "[]", "Invalid QUBO JSON: trailing characters at line 1 column 10"),
        ('{"terms": []}', "[]", "Invalid QUBO JSON: missing field `n` at line 1 column 13"),
        ("x", "y", "Invalid QUBO JSON: expected value at line 1 column 1"),
        ('{"n": 1}', "[256]", "Invalid bits JSON: invalid value: integer `256`, expected u8 at line 1 column 4"),
        ('{"n": 1}', "[-1]", "Invalid bits JSON: invalid value: integer `-1`, expected u8 at line 1 column 3"),
    ],
)
def test_document_errors(qubo, bits, message):
    with pytest.raises(ValueError) as info:
        _native.qubo_energy_json(qubo, bits)
    assert str(info.value) == message
    assert info.value.args == (message,)


def test_energy_cases():
    assert _native.qubo_energy_json('{"n": 0, "offset": 1.5}', "[]") == 1.5
    assert _native.qubo_energy_json('[3, [[0, 1, -1.0]], 0.5]', "[1, 1, 0]") == -0.5
    assert _native.qubo_energy_json('{"n": 2, "terms": [[0, 1, 2.0], [1, 0, 3.0]]}', "[1, 1]") == 5.0
    assert _native.qubo_energy_json('{"n": 1, "terms": [[0, 0, 1.0]], "offset": 0.5}', "[2]") == 4.5
    assert _native.qubo_energy_json('{"n": 2}  \n', " [0, 1]\n") == 0.0


@pytest.mark.parametrize(
    "qubo, bits",
    [
        ('{"n": 2}', "[1]"),
        ('{"n": 0, "terms": [[0, 0, 1.0]]}', "[]"),
        ('{"n": 4611686018427387904}', "[]"),
        ('{"n": 4611686018427387904, "terms": [[4611686018427387904, 0, 1.0]]}', "[]"),
    ],
)
def test_internal_faults_escape_exception_handlers(qubo, bits):
    with pytest.raises(_native.InternalFault):
        try:
            _native.qubo_energy_json(qubo, bits)
        except Exception:  # must not catch it
            pytest.fail("InternalFault was caught as an Exception")


def test_bits_mismatch_message():
    with pytest.raises(_native.InternalFault, match="bits length mismatch"):
        _native.qubo_energy_json('{"n": 2}', "[1]")


def test_sub_interpreter_is_refused():
    code = textwrap.dedent(
        """
        import velmora_native._native
        try:
            import _interpreters as interpreters
        except ImportError:
            import _xxsubinterpreters as interpreters
        import sys
        interp = interpreters.create()
        script = (
            "try:\\n"
            "    import velmora_native._native\\n"
            "    r = 'imported'\\n"
            "except ImportError as e:\\n"
            "    r = 'ImportError: ' + str(e)\\n"
            "open(%r, 'w').write(r)\\n"
        )
        import tempfile, os
        path = tempfile.mktemp()
        try:
            interpreters.run_string(interp, script % path)
        except Exception as e:
            print('run failed', type(e).__name__, e)
        print(open(path).read() if os.path.exists(path) else 'no result')
        """
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    # Our own refusal on a shared-lock interpreter; CPython's own refusal of a
    # single-phase module on an isolated one (3.12 and later); ImportError both ways.
    assert "ImportError" in out.stdout and ("sub-interpreters" in out.stdout or "subinterpreters" in out.stdout), out.stdout


def test_concurrent_calls_from_threads(small_qubo):
    results = []

    def work():
        for _ in range(200):
            results.append(_native.qubo_energy_json(small_qubo, "[1, 0, 1]"))

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [0.25 - 0.5] * 800
