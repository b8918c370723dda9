"""Quantum Monte Carlo by series expansion: the transverse-field Ising and
Heisenberg engines against exact diagonalisation, and their document surface."""

import functools
import json

import numpy as np
import pytest

from velmora_native import _native

PAULI_X = np.array([[0.0, 1.0], [1.0, 0.0]])
PAULI_Y_IMAG = np.array([[0.0, -1.0], [1.0, 0.0]])  # σy = i·this; σy⊗σy = −(this⊗this)
PAULI_Z = np.diag([1.0, -1.0])


def on_site(op, site, n):
    """op acting on one site of n."""
    return functools.reduce(np.kron, [op if k == site else np.eye(2) for k in range(n)], np.eye(1))


def thermal(H, beta, observables=()):
    """Per-spin-free thermal averages: ⟨H⟩, ⟨H²⟩−⟨H⟩² and ⟨O⟩ for each O."""
    w, v = np.linalg.eigh(H)
    p = np.exp(-beta * (w - w.min()))
    p /= p.sum()
    e = p @ w
    averages = [p @ np.einsum("ik,ij,jk->k", v, O, v) for O in observables]
    return e, p @ (w - e) ** 2, averages


def tfim_exact(n, bonds, h, beta):
    """H = 2·Σ J σz σz − h·Σ σx: energy and specific heat per spin, ⟨(Σσz/N)²⟩, ⟨σz σz⟩."""
    z = [on_site(PAULI_Z, k, n) for k in range(n)]
    H = sum((2.0 * J * z[i] @ z[j] for i, j, J in bonds), np.zeros((2**n, 2**n)))
    H = H - h * sum(on_site(PAULI_X, k, n) for k in range(n))
    m = sum(z) / n
    correlations = [z[k] @ z[l] for k in range(n) for l in range(n)]
    e, var, (m2, *corr) = thermal(H, beta, [m @ m, *correlations])
    return {
        "energy_per_spin": e / n,
        "specific_heat_per_spin": beta**2 * var / n,
        "mean_m2": m2,
        "spin_correlations": np.array(corr),
    }


def heisenberg_exact(n, bonds, beta):
    """H = Σ S·S: energy and specific heat per spin, β⟨M²⟩/N."""
    x = [on_site(PAULI_X, k, n) / 2 for k in range(n)]
    y = [on_site(PAULI_Y_IMAG, k, n) / 2 for k in range(n)]
    z = [on_site(PAULI_Z, k, n) / 2 for k in range(n)]
    H = sum((x[i] @ x[j] - y[i] @ y[j] + z[i] @ z[j] for i, j in bonds), np.zeros((2**n, 2**n)))
    M = sum(z)
    e, var, (m2,) = thermal(H, beta, [M @ M])
    return {
        "energy_per_spin": e / n,
        "specific_heat_per_spin": beta**2 * var / n,
        "uniform_susceptibility": beta * m2 / n,
    }


def tfim(n, bonds, **options):
    opts = {"n_thermalize": 1000, "initial_cutoff": 10, "seed": 1} | options
    return json.loads(_native.solve_tfim_sse_json(json.dumps({"n_sites": n, "bonds": bonds}), json.dumps(opts)))


def heisenberg(n, bonds, **options):
    opts = {"n_thermalize": 1000, "initial_cutoff": 10, "seed": 1} | options
    return json.loads(
        _native.solve_heisenberg_sse_json(json.dumps({"n_sites": n, "bonds": bonds}), json.dumps(opts))
    )


def assert_agrees(runs, exact, keys, floor):
    """The mean over independent seeds agrees with the exact value within 4.5
    standard errors of that mean (estimated from the seeds' spread) plus a floor."""
    for key in keys:
        values = np.array([r[key] for r in runs], dtype=float)
        mean = values.mean(axis=0)
        se = values.std(axis=0, ddof=1) / np.sqrt(len(values))
        np.testing.assert_array_less(np.abs(mean - exact[key]), 4.5 * se + floor, err_msg=key)


def chain(n, J, periodic=False):
    return [[k, (k + 1) % n, J] for k in range(n if periodic else n - 1)]


TFIM_CASES = {
    # The open 4-chain in a field, ferro and antiferro: E/N = −1.017 exactly.
    "open-4-antiferro": (4, chain(4, 0.5), 1.0, 1.0),
    "open-4-ferro": (4, chain(4, -0.5), 1.0, 1.0),
    "ring-6-ferro": (6, chain(6, -0.5, True), 1.0, 2.0),
    "ring-6-antiferro": (6, chain(6, 0.3, True), 0.8, 1.5),
    "mixed-long-range-5": (5, [[0, 1, 0.4], [1, 2, -0.6], [0, 3, 0.25], [2, 4, -0.3], [1, 4, 0.5], [3, 3, -0.2]], 0.9, 1.2),
    "ring-8-weak": (8, chain(8, -0.25, True), 0.5, 1.0),
    "no-field-ring-4": (4, chain(4, -0.3, True), 0.0, 1.0),
    "free-spins-3": (3, [], 0.7, 2.0),
}


@pytest.mark.parametrize("quantum", [False, True], ids=["classical", "quantum"])
@pytest.mark.parametrize("case", TFIM_CASES.values(), ids=TFIM_CASES.keys())
def test_tfim_matches_exact_diagonalisation(case, quantum):
    n, bonds, h, beta = case
    runs = [
        tfim(n, bonds, beta=beta, h=h, n_measure=20000, seed=seed, use_quantum_cluster=quantum,
             compute_correlations=True)
        for seed in range(6)
    ]
    exact = tfim_exact(n, bonds, h, beta)
    assert_agrees(runs, exact, ["energy_per_spin", "mean_m2", "spin_correlations"], 2e-3)
    assert_agrees(runs, exact, ["specific_heat_per_spin"], 1e-2)
    for r in runs:
        assert r["energy"] == pytest.approx(r["energy_per_spin"] * n)
        assert r["susceptibility"] == pytest.approx(beta * n * r["mean_m2"])


def test_tfim_open_chain_energy_is_not_inflated_by_retries():
    # Choosing the operator once keeps the weights exact; retrying unsatisfied
    # bonds would drive this chain to about −1.60 per spin.
    assert tfim_exact(4, chain(4, 0.5), 1.0, 1.0)["energy_per_spin"] == pytest.approx(-1.0167, abs=1e-4)
    r = tfim(4, chain(4, 0.5), beta=1.0, h=1.0, n_measure=20000)
    assert r["energy_per_spin"] == pytest.approx(-1.0167, abs=0.03)


def ring(n):
    return [[k, (k + 1) % n] for k in range(n)]


HEISENBERG_CASES = {
    "dimer": (2, [[0, 1]], 1.0),
    "ring-4": (4, ring(4), 1.0),
    "ring-6-cold": (6, ring(6), 2.0),
    "open-8": (8, [[k, k + 1] for k in range(7)], 1.0),
    "ladder-2x3": (6, [[0, 1], [1, 2], [3, 4], [4, 5], [0, 3], [1, 4], [2, 5]], 1.5),
    "square-with-free-site": (5, ring(4), 1.0),
}


@pytest.mark.parametrize("case", HEISENBERG_CASES.values(), ids=HEISENBERG_CASES.keys())
def test_heisenberg_matches_exact_diagonalisation(case):
    n, bonds, beta = case
    runs = [heisenberg(n, bonds, beta=beta, n_measure=20000, seed=seed) for seed in range(6)]
    exact = heisenberg_exact(n, bonds, beta)
    assert_agrees(runs, exact, ["energy_per_spin", "uniform_susceptibility"], 2e-3)
    assert_agrees(runs, exact, ["specific_heat_per_spin"], 1e-2)


def test_heisenberg_dimer_reaches_the_singlet_at_large_beta():
    energies = [heisenberg(2, [[0, 1]], beta=beta, n_measure=20000)["energy_per_spin"] for beta in (1, 4, 32)]
    assert energies[2] == pytest.approx(-0.375, abs=2e-3)
    assert energies[0] > energies[1] > energies[2] - 2e-3


def test_results_are_reproducible_and_keyword_calls_match():
    inp = json.dumps({"n_sites": 4, "bonds": chain(4, -0.4, True)})
    opts = json.dumps({"beta": 1.0, "h": 0.6, "n_thermalize": 20, "n_measure": 50, "initial_cutoff": 0, "seed": 9,
                       "compute_correlations": True, "compute_imag_time_correlations": True, "n_tau_bins": 5})
    a = _native.solve_tfim_sse_json(inp, opts)
    assert a == _native.solve_tfim_sse_json(options_json=opts, input_json=inp)
    r = json.loads(a)
    assert list(r) == ["energy", "energy_per_spin", "mean_m2", "susceptibility", "specific_heat_per_spin", "mean_n",
                       "var_n", "final_cutoff", "total_sweeps", "spin_correlations", "imag_time_correlations"]
    assert len(r["spin_correlations"]) == 16 and len(r["imag_time_correlations"]) == 5
    assert r["imag_time_correlations"][0] == 1.0  # every measured string holds operators at h > 0
    assert r["total_sweeps"] == 70

    hin = json.dumps({"n_sites": 4, "bonds": ring(4)})
    hopts = json.dumps([2.0, 20, 50, 0, 9])  # array form, fields in order
    h = _native.solve_heisenberg_sse_json(hin, hopts)
    assert h == _native.solve_heisenberg_sse_json(options_json=hopts, input_json=hin)
    assert list(json.loads(h)) == ["energy", "energy_per_spin", "specific_heat_per_spin", "uniform_susceptibility",
                                   "mean_n", "var_n", "final_cutoff", "total_sweeps"]


def test_tfim_field_sign_does_not_matter():
    # H with −h is unitarily equivalent to H with h (a π rotation about z on
    # every site), and so is every estimator.
    inp = json.dumps({"n_sites": 4, "bonds": chain(4, 0.5)})
    opts = {"beta": 1.0, "n_thermalize": 100, "n_measure": 2000, "initial_cutoff": 4, "seed": 3,
            "compute_correlations": True}
    plus = _native.solve_tfim_sse_json(inp, json.dumps(opts | {"h": 1.0}))
    assert _native.solve_tfim_sse_json(inp, json.dumps(opts | {"h": -1.0})) == plus
    assert json.loads(plus)["energy_per_spin"] == pytest.approx(-1.0167, abs=0.03)


def test_tfim_optional_keys_default():
    inp = json.dumps({"n_sites": 3, "bonds": chain(3, 0.5)})
    base = {"beta": 1.0, "h": 1.0, "n_thermalize": 10, "n_measure": 30, "initial_cutoff": 4, "seed": 2}
    explicit = base | {"compute_correlations": False, "compute_imag_time_correlations": False, "n_tau_bins": 16,
                       "use_quantum_cluster": False}
    out = _native.solve_tfim_sse_json(inp, json.dumps(base))
    assert out == _native.solve_tfim_sse_json(inp, json.dumps(explicit))
    r = json.loads(out)
    assert r["spin_correlations"] == [] and r["imag_time_correlations"] == []


def test_edge_runs():
    # No measurements: every mean is 0/0, written as null, correlations too.
    r = tfim(2, [[0, 1, 1.0]], beta=1.0, h=1.0, n_measure=0, compute_correlations=True,
             compute_imag_time_correlations=True, n_tau_bins=2)
    assert r["energy"] is None and r["mean_m2"] is None and r["mean_n"] is None
    assert r["spin_correlations"] == [None] * 4 and r["imag_time_correlations"] == [None] * 2
    assert all(v is None for k, v in heisenberg(2, [[0, 1]], beta=1.0, n_measure=0).items()
               if k not in ("final_cutoff", "total_sweeps"))
    # Without thermalisation the cutoff stays where it started.
    assert tfim(3, chain(3, 1.0), beta=4.0, h=1.0, n_thermalize=0, n_measure=10, initial_cutoff=3)["final_cutoff"] == 3
    assert heisenberg(4, ring(4), beta=4.0, n_thermalize=0, n_measure=10, initial_cutoff=3)["final_cutoff"] == 3
    # n_tau_bins = 0 gives an empty array.
    assert tfim(2, [], beta=1.0, h=1.0, n_measure=5, compute_imag_time_correlations=True,
                n_tau_bins=0)["imag_time_correlations"] == []
    # No bonds and no slots ever: nothing to draw, energy 0.
    assert heisenberg(3, [], beta=1.0, n_thermalize=0, initial_cutoff=0, n_measure=3)["energy"] == 0.0


NOT_BIPARTITE = "Invalid Heisenberg input JSON: the bonds are not bipartite: "
NO_BONDS = ("Invalid Heisenberg input JSON: there are no bonds, but the operator string has slots to fill "
            "(initial_cutoff or n_thermalize is not zero)")


@pytest.mark.parametrize("fn, n, bonds, options, message", [
    ("tfim", 3, [[0, 1, 1.0], [1, 3, 1.0]], {}, "Invalid TFIM input JSON: bond 1 [1, 3] has a site index not below n_sites = 3"),
    ("tfim", 0, [[0, 0, -1.0]], {}, "Invalid TFIM input JSON: bond 0 [0, 0] has a site index not below n_sites = 0"),
    ("heis", 2, [[0, 2]], {}, "Invalid Heisenberg input JSON: bond 0 [0, 2] has a site index not below n_sites = 2"),
    ("heis", 3, [[0, 1], [1, 1]], {}, "Invalid Heisenberg input JSON: bond 1 [1, 1] joins a site to itself"),
    ("heis", 3, ring(3), {}, NOT_BIPARTITE + "bond 2 [2, 0] closes an odd cycle"),
    ("heis", 5, ring(5) + [[0, 2]], {}, NOT_BIPARTITE + "bond 4 [4, 0] closes an odd cycle"),
    ("heis", 4, [], {}, NO_BONDS),
    ("heis", 4, [], {"initial_cutoff": 0, "n_thermalize": 1}, NO_BONDS),
])
def test_unusable_input_is_refused(fn, n, bonds, options, message):
    call = tfim if fn == "tfim" else heisenberg
    extra = {"h": 1.0} if fn == "tfim" else {}
    with pytest.raises(ValueError) as err:
        call(n, bonds, beta=1.0, n_measure=1, **extra, **options)
    assert str(err.value) == message


@pytest.mark.parametrize("fn, inp, opts, message", [
    (_native.solve_tfim_sse_json, '{"n_sites": 2, "bonds": [[0, 1]]}', "{}",
     "Invalid TFIM input JSON: invalid length 2, expected a tuple of size 3 at line 1 column 31"),
    (_native.solve_tfim_sse_json, '{"n_sites": 2, "bonds": [[0, 1, 1.0, 2]]}', "{}",
     "Invalid TFIM input JSON: trailing characters at line 1 column 37"),
    (_native.solve_tfim_sse_json, '{"n_sites": 2, "bonds": []}', '{"beta": 1, "h": 1}',
     "Invalid TFIM SSE options JSON: missing field `n_thermalize` at line 1 column 19"),
    (_native.solve_heisenberg_sse_json, '{"n_sites": 2, "bonds": [[0]]}', "{}",
     "Invalid Heisenberg input JSON: invalid length 1, expected an array of length 2 at line 1 column 28"),
    (_native.solve_heisenberg_sse_json, '{"n_sites": 2, "bonds": [[0, 1, 1]]}', "{}",
     "Invalid Heisenberg input JSON: trailing characters at line 1 column 32"),
    (_native.solve_heisenberg_sse_json, '{"bonds": []}', "{}",
     "Invalid Heisenberg input JSON: missing field `n_sites` at line 1 column 13"),
    (_native.solve_heisenberg_sse_json, '{"n_sites": 2, "bonds": []}', "",
     "Invalid SSE options JSON: EOF while parsing a value at line 1 column 0"),
])
def test_document_errors(fn, inp, opts, message):
    with pytest.raises(ValueError) as err:
        fn(inp, opts)
    assert str(err.value) == message
