"""GPU samplers on the machine's adapter (Mesa's software Vulkan driver in CI)."""

import itertools
import json
import os
import subprocess
import sys

import numpy as np
import pytest

from velmora_native import _native

MASK32 = 0xFFFFFFFF
MASK64 = 0xFFFFFFFFFFFFFFFF


def qubo_doc(n, terms, offset=0.0):
    return json.dumps({"n": n, "terms": [list(t) for t in terms], "offset": offset})


def sa(qubo, num_chains=16, sweeps=50, beta_start=0.1, beta_end=4.0, seed=1):
    opts = {"num_chains": num_chains, "sweeps": sweeps, "beta_start": beta_start, "beta_end": beta_end, "seed": seed}
    return json.loads(_native.solve_sa_gpu_json(qubo, json.dumps(opts)))


def pa(qubo, population_size=32, num_beta_steps=5, mcmc_sweeps_per_step=4, beta_min=0.1, beta_max=4.0, seed=1):
    opts = [population_size, num_beta_steps, mcmc_sweeps_per_step, beta_min, beta_max, seed]
    return json.loads(_native.solve_pa_gpu_json(qubo, json.dumps(opts)))


def random_qubo(n, m, seed):
    rng = np.random.default_rng(seed)
    terms = [(int(rng.integers(n)), int(rng.integers(n)), float(rng.integers(-3, 4))) for _ in range(m)]
    return n, terms


def brute_force_minimum(n, terms, offset=0.0):
    best = np.inf
    for bits in itertools.product([0, 1], repeat=n):
        best = min(best, offset + sum(c * bits[i] * bits[j] for i, j, c in terms))
    return best


def thread_seed(seed, t):
    z = ((seed + t) * 0x9E3779B97F4A7C15) & MASK64
    return ((z ^ (z >> 33)) & MASK32) | 1


def xorshift32(x):
    x ^= (x << 13) & MASK32
    x ^= x >> 17
    x ^= (x << 5) & MASK32
    return x


# ---- simulated annealing -------------------------------------------------------


def test_sa_result_document():
    n, terms = random_qubo(9, 20, 1)
    out = sa(qubo_doc(n, terms, 0.5), num_chains=7)
    assert list(out) == ["best_bits", "best_energy", "chain_energies", "adapter_name", "backend_kind"]
    assert len(out["best_bits"]) == n and set(out["best_bits"]) <= {0, 1}
    assert len(out["chain_energies"]) == 7
    assert out["backend_kind"] in {"Vulkan", "Metal", "Dx12", "Gl", "BrowserWebGpu"}
    assert out["adapter_name"]
    # Integer coefficients: the kernel's single-precision sum is exact.
    assert out["best_energy"] == _native.qubo_energy_json(qubo_doc(n, terms, 0.5), json.dumps(out["best_bits"]))
    assert out["best_energy"] == min(out["chain_energies"])


def test_sa_finds_the_brute_force_minimum_with_more_chains_than_a_workgroup():
    n, terms = random_qubo(8, 24, 2)
    out = sa(qubo_doc(n, terms), num_chains=130, sweeps=200, beta_end=6.0, seed=7)
    assert len(out["chain_energies"]) == 130
    assert out["best_energy"] == brute_force_minimum(n, terms)


def test_sa_same_seed_same_result_and_keywords_match_positions():
    doc = qubo_doc(*random_qubo(12, 40, 3))
    opts = json.dumps({"num_chains": 20, "sweeps": 30, "beta_start": 0.2, "beta_end": 3.0, "seed": 5})
    a = _native.solve_sa_gpu_json(doc, opts)
    assert _native.solve_sa_gpu_json(options_json=opts, qubo_json=doc) == a
    other = json.loads(_native.solve_sa_gpu_json(doc, opts.replace('"seed": 5', '"seed": 6')))
    assert other["chain_energies"] != json.loads(a)["chain_energies"]


@pytest.mark.parametrize("seed", [0, 1, 12345])
@pytest.mark.parametrize("sweeps", [0, 1, 4])
def test_sa_ties_go_to_chain_zero(seed, sweeps):
    # One free variable: every move is level, so each of the S steps flips it.
    out = sa(qubo_doc(1, []), num_chains=5, sweeps=sweeps, seed=seed)
    assert out["chain_energies"] == [0.0] * 5
    start = xorshift32(thread_seed(seed, 0)) >> 31
    assert out["best_bits"] == [start ^ (max(sweeps, 1) % 2)]


def test_sa_zero_chains_run_one_and_offset_rounds_to_single_precision():
    out = sa(qubo_doc(1, [], 100000000.5), num_chains=0, sweeps=0)
    assert out["chain_energies"] == [100000000.0]
    assert out["best_energy"] == 100000000.5


def test_sa_diagonal_only_problem():
    out = sa(qubo_doc(5, [(i, i, -1.0) for i in range(5)]), sweeps=20, beta_end=8.0)
    assert out["best_energy"] == -5.0 and out["best_bits"] == [1] * 5


@pytest.mark.parametrize(
    "qubo, opts, message",
    [
        ('{"n": 0}', '[1, 1, 1.0, 1.0, 0]', "GPU SA failed: GPU SA requires at least one variable."),
        ('{"n": 2}', '{}', "Invalid GPU SA options JSON: missing field `num_chains`"),
        ('{"n": 2}', '{"num_chains": 1, "sweeps": 1, "beta_start": 1, "beta_end": 1}',
         "Invalid GPU SA options JSON: missing field `seed`"),
        ('{"n": 2}', '[1, -1, 1.0, 1.0, 0]', "Invalid GPU SA options JSON: invalid value"),
        ('{"terms": []}', '[1, 1, 1.0, 1.0, 0]', "Invalid QUBO JSON: missing field `n`"),
    ],
)
def test_sa_errors(qubo, opts, message):
    with pytest.raises(ValueError) as e:
        _native.solve_sa_gpu_json(qubo, opts)
    assert str(e.value).startswith(message)


# ---- population annealing --------------------------------------------------------


def test_pa_result_document_and_ground_state():
    n, terms = random_qubo(10, 30, 4)
    out = pa(qubo_doc(n, terms, -1.5), population_size=100, num_beta_steps=8, beta_max=6.0)
    assert list(out) == ["best_bits", "best_energy", "ess", "adapter_name", "backend_kind"]
    assert len(out["ess"]) == 8 and out["ess"][0] == 100.0
    assert all(0.0 < e <= 100.0 + 1e-9 for e in out["ess"])
    assert out["best_energy"] == brute_force_minimum(n, terms, -1.5)
    assert out["best_energy"] == _native.qubo_energy_json(qubo_doc(n, terms, -1.5), json.dumps(out["best_bits"]))


def test_pa_same_seed_same_result():
    doc = qubo_doc(*random_qubo(12, 40, 5))
    opts = '{"population_size": 70, "num_beta_steps": 4, "mcmc_sweeps_per_step": 2, "beta_min": 0.2, "beta_max": 3, "seed": 9}'
    assert _native.solve_pa_gpu_json(doc, opts) == _native.solve_pa_gpu_json(qubo_json=doc, options_json=opts)


@pytest.mark.parametrize("steps", [0, 1])
def test_pa_single_temperature_has_no_resampling(steps):
    assert pa(qubo_doc(*random_qubo(6, 10, 6)), population_size=9, num_beta_steps=steps)["ess"] == [9.0]


def test_pa_single_replica_is_its_own_parent():
    out = pa(qubo_doc(*random_qubo(6, 10, 7)), population_size=0, num_beta_steps=6)
    assert out["ess"] == [1.0] * 6


def test_pa_seed_zero_and_descending_ladder():
    doc = qubo_doc(*random_qubo(8, 20, 8))
    down = pa(doc, beta_min=4.0, beta_max=0.5, seed=0, num_beta_steps=4)
    assert len(down["ess"]) == 4 and len(down["best_bits"]) == 8
    # Equal energies everywhere: every weight is 1 and ESS stays P.
    flat = pa(qubo_doc(4, []), population_size=10, num_beta_steps=5, seed=0)
    assert flat["ess"] == [10.0] * 5
    assert flat["best_energy"] == 0.0 and flat["best_bits"] == [0, 0, 0, 0]


@pytest.mark.parametrize(
    "beta_min, beta_max, steps, words",
    [
        (0.0, 1.0, 2, "beta_min must be positive when the ladder has two or more values"),
        (-0.5, 1.0, 5, "beta_min must be positive when the ladder has two or more values"),
        (0.1, 1e39, 3, "beta_min and beta_max must be finite when the ladder has two or more values"),
        (0.1, -2.0, 3, "beta_max must not be negative when the ladder has two or more values"),
    ],
)
def test_pa_refuses_ladders_that_are_not_finite(beta_min, beta_max, steps, words):
    with pytest.raises(ValueError) as e:
        # n = 0 as well: the options fault comes first, before any work.
        _native.solve_pa_gpu_json('{"n": 0}', json.dumps([4, steps, 1, beta_min, beta_max, 0]))
    assert str(e.value) == "Invalid GPU PA options JSON: " + words


def test_pa_single_temperature_accepts_any_beta_min():
    assert pa(qubo_doc(3, [(0, 1, 1.0)]), beta_min=0.0, num_beta_steps=1)["ess"] == [32.0]


def test_pa_errors():
    with pytest.raises(ValueError, match=r"^GPU PA failed: GPU PA requires at least one variable\.$"):
        _native.solve_pa_gpu_json('{"n": 0}', "[1, 2, 1, 0.5, 1.0, 0]")
    with pytest.raises(ValueError, match=r"^Invalid GPU PA options JSON: missing field `mcmc_sweeps_per_step`"):
        _native.solve_pa_gpu_json('{"n": 1}', '{"population_size": 1, "num_beta_steps": 1}')


def test_docstrings_carry_text_signatures():
    assert _native.solve_sa_gpu_json.__text_signature__ == "(qubo_json, options_json)"
    assert _native.solve_pa_gpu_json.__text_signature__ == "(qubo_json, options_json)"


# ---- without any adapter ------------------------------------------------------------

NO_DRIVERS = {
    "VK_ICD_FILENAMES": "/nonexistent/icd.json",
    "VK_DRIVER_FILES": "/nonexistent/icd.json",
    "__EGL_VENDOR_LIBRARY_FILENAMES": "/nonexistent/egl.json",
    "__EGL_VENDOR_LIBRARY_DIRS": "/nonexistent",
    "LIBGL_DRIVERS_PATH": "/nonexistent",
}

NO_ADAPTER_SCRIPT = """
import json
from velmora_native import _native
for fn, opts in [(_native.solve_sa_gpu_json, "[4, 4, 0.5, 2.0, 1]"),
                 (_native.solve_pa_gpu_json, "[4, 3, 1, 0.5, 2.0, 1]")]:
    for n in (3, 0):
        try:
            fn(json.dumps({"n": n}), opts)
            print("ran")
        except ValueError as e:
            print(e)
print(_native.qubo_energy_json('{"n": 1, "terms": [[0, 0, 2.0]]}', "[1]"))
"""


def test_without_an_adapter_the_samplers_say_so():
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(NO_DRIVERS)
    done = subprocess.run([sys.executable, "-c", NO_ADAPTER_SCRIPT], env=env, capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "GPU SA failed: no compatible GPU adapter found",
        "GPU SA failed: GPU SA requires at least one variable.",
        "GPU PA failed: no compatible GPU adapter found",
        "GPU PA failed: GPU PA requires at least one variable.",
        "2.0",
    ]
