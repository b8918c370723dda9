"""Simulated quantum annealing: exact optima, the Trotter ensemble, counts, edge cases, faults."""

import itertools
import json
import math
import threading

import numpy as np
import pytest

from velmora_native import _native

BASE = dict(
    n_trotter=8,
    beta=4.0,
    gamma_start=3.0,
    gamma_end=0.01,
    n_anneal_steps=30,
    n_sweeps_per_step=2,
    seed=7,
    n_pt_replicas=3,
    use_parallel_tempering=True,
    collect_diagnostics=True,
    n_restarts=3,
)


def options(**changes):
    return json.dumps({**BASE, **changes})


def random_qubo(n, seed, density=0.5):
    rng = np.random.default_rng(seed)
    terms = [[i, i, float(rng.uniform(-2, 2))] for i in range(n)]
    terms += [[i, j, float(rng.uniform(-2, 2))] for i in range(n) for j in range(n) if i != j and rng.random() < density / 2]
    return {"n": n, "terms": terms, "offset": float(rng.uniform(-1, 1))}


def energies(qubo):
    """Energy of every assignment, bit k of the index holding variable k."""
    n = qubo["n"]
    x = (np.arange(2**n)[:, None] >> np.arange(n)) & 1
    e = np.full(2**n, qubo["offset"])
    for i, j, c in qubo["terms"]:
        e += c * x[:, i] * x[:, j]
    return x, e


def solve(qubo, **changes):
    return json.loads(_native.solve_sqa_json(json.dumps(qubo), options(**changes)))


@pytest.mark.parametrize("n, seed, exchange", [(6, 1, False), (8, 2, True), (9, 3, False), (10, 4, True)])
def test_best_energy_is_the_exact_optimum(n, seed, exchange):
    qubo = random_qubo(n, seed)
    r = solve(qubo, seed=seed, use_parallel_tempering=exchange)
    assert r["best_energy"] == pytest.approx(energies(qubo)[1].min(), abs=1e-9)
    assert _native.qubo_energy_json(json.dumps(qubo), json.dumps(r["best_bits"])) == pytest.approx(r["best_energy"], abs=1e-9)


def test_same_bytes_from_any_thread_and_any_order():
    qubo = json.dumps(random_qubo(12, 5))
    opts = options(n_restarts=6)
    expected = _native.solve_sqa_json(qubo, opts)
    got = [None] * 4

    def call(k):
        got[k] = _native.solve_sqa_json(qubo_json=qubo, options_json=opts)

    threads = [threading.Thread(target=call, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert got == [expected] * 4
    assert json.loads(expected)["seed_used"] == 7


@pytest.mark.parametrize(
    "M, T, sweeps, replicas, exchange, restarts",
    [(4, 7, 3, 3, True, 2), (5, 6, 0, 4, True, 3), (1, 3, 2, 1, True, 1), (3, 4, 2, 5, False, 2), (2, 0, 4, 2, True, 2)],
)
def test_counts_and_diagnostic_lengths(M, T, sweeps, replicas, exchange, restarts):
    qubo = random_qubo(5, 9)
    r = solve(qubo, n_trotter=M, n_anneal_steps=T, n_sweeps_per_step=sweeps, n_pt_replicas=replicas,
              use_parallel_tempering=exchange, n_restarts=restarts)
    R = replicas if exchange and replicas > 1 else 1
    assert r["total_sweeps"] == restarts * T * sweeps * R
    d = r["diagnostics"]
    assert list(d) == ["gamma_schedule", "jperp_schedule", "mean_energy", "var_energy", "mean_magnetisation",
                       "acceptance_rate", "pt_swap_rate", "mean_kinks_per_spin", "final_imaginary_time_correlation"]
    for key in ["gamma_schedule", "jperp_schedule", "mean_energy", "var_energy", "mean_magnetisation",
                "acceptance_rate", "mean_kinks_per_spin"]:
        assert len(d[key]) == T
    assert len(d["pt_swap_rate"]) == R - 1
    assert len(d["final_imaginary_time_correlation"]) == M // 2 + 1
    assert [len(s) for s in r["final_trotter_states"]] == [5] * M
    jp = [-0.5 * math.log(math.tanh(g * BASE["beta"] / M)) / BASE["beta"] for g in d["gamma_schedule"]]
    assert d["jperp_schedule"] == pytest.approx(jp, rel=1e-12)


def trotter_ensemble(qubo, beta, gamma, M):
    """Exact averages of the mean spin and the mean slice energy over the
    classical ensemble of M coupled slices, by its transfer matrix."""
    x, e = energies(qubo)
    s = 2 * x - 1
    K = -0.5 * math.log(math.tanh(beta * gamma / M))
    T = np.exp(-beta * e / M)[:, None] * np.exp(K * (s @ s.T))
    TM = np.linalg.matrix_power(T, M)
    Z = np.trace(TM)
    return np.trace(np.diag(s.mean(axis=1)) @ TM) / Z, np.trace(np.diag(e) @ TM) / Z


@pytest.mark.parametrize("M", [1, 2, 3, 8])
def test_samples_the_trotter_ensemble(M):
    # One slice has no imaginary-time neighbour: the ensemble is the classical one.
    qubo = {"n": 2, "terms": [[0, 0, -1.0], [1, 1, 0.5], [0, 1, -1.5]], "offset": 0.25}
    beta, gamma, steps = 1.0, 1.0, 20000
    r = solve(qubo, n_trotter=M, beta=beta, gamma_start=gamma, gamma_end=gamma, n_anneal_steps=steps,
              n_sweeps_per_step=1, use_parallel_tempering=False, n_restarts=1, seed=M)
    m, e = trotter_ensemble(qubo, beta, gamma, M)
    d = r["diagnostics"]
    assert np.mean(d["mean_magnetisation"][100:]) == pytest.approx(m, abs=0.03)
    assert np.mean(d["mean_energy"][100:]) == pytest.approx(e, abs=0.04)


def test_single_slice_keeps_flipping_in_a_weak_field():
    r = solve({"n": 4}, n_trotter=1, gamma_end=1e-6, use_parallel_tempering=False)
    assert r["diagnostics"]["acceptance_rate"] == [1.0] * BASE["n_anneal_steps"]
    assert r["diagnostics"]["mean_kinks_per_spin"] == [0.0] * BASE["n_anneal_steps"]


def test_exchange_favours_low_energy_in_the_weakest_field():
    # Replicas weighted by exp(-beta·E/m): the weakest field (m = 1, replica 0)
    # collects the lower energies.
    qubo = random_qubo(10, 12)
    common = dict(n_trotter=4, beta=2.0, gamma_start=1.5, gamma_end=1.5, n_anneal_steps=3000, n_sweeps_per_step=1,
                  n_restarts=1)
    alone = solve(qubo, use_parallel_tempering=False, **common)["diagnostics"]
    swapped = solve(qubo, use_parallel_tempering=True, n_pt_replicas=6, **common)["diagnostics"]
    assert np.mean(swapped["mean_energy"][100:]) < np.mean(alone["mean_energy"][100:])
    assert all(0.0 < rate < 1.0 for rate in swapped["pt_swap_rate"])


def test_no_sweep():
    r = solve(random_qubo(4, 1), n_anneal_steps=0)
    assert r["best_energy"] is None and r["total_sweeps"] == 0
    assert r["best_bits"] == r["final_trotter_states"][0]


@pytest.mark.parametrize("reverse", [None, [1, 0, 1]])
@pytest.mark.parametrize("T", [1, 2, 5])
def test_gamma_schedules(reverse, T):
    r = solve({"n": 4}, reverse_anneal_from=reverse, gamma_start=2.0, gamma_end=0.0, n_anneal_steps=T)
    g = r["diagnostics"]["gamma_schedule"]
    if reverse is None:
        expected = [2.0 * (1e-8 / 2.0) ** (k / max(T - 1, 1)) for k in range(T)]
    else:
        up = T // 2
        expected = [1e-8 * (2.0 / 1e-8) ** (j / up) for j in range(1, up + 1)]
        expected += [2.0 * (1e-8 / 2.0) ** (j / (T - up)) for j in range(1, T - up + 1)]
    assert g == pytest.approx(expected, rel=1e-9)


def test_reverse_anneal_starts_every_slice_at_the_given_state():
    r = solve(random_qubo(5, 2), reverse_anneal_from=[1, 0, 7, 1, 1], n_sweeps_per_step=0)
    assert r["final_trotter_states"] == [[1, 0, 0, 1, 1]] * BASE["n_trotter"]


def test_switches_and_empty_problem():
    text = _native.solve_sqa_json('{"n": 3}', options(collect_diagnostics=False))
    assert '"diagnostics":null,"seed_used":7}' in text
    assert solve({"n": 3}, n_pt_replicas=1)["diagnostics"]["pt_swap_rate"] == []
    r = solve({"n": 0, "offset": 1.5})
    assert r["best_bits"] == [] and r["best_energy"] == 1.5
    d = r["diagnostics"]
    assert d["mean_energy"][0] == 1.5
    assert d["mean_magnetisation"][0] is None and d["mean_kinks_per_spin"][0] is None
    assert d["final_imaginary_time_correlation"] == [None] * (BASE["n_trotter"] // 2 + 1)
    assert solve({"n": 0}, n_trotter=0)["final_trotter_states"] == []


@pytest.mark.parametrize("qubo, change", [({"n": 3}, dict(n_restarts=0)), ({"n": 3}, dict(n_trotter=0)),
                                           ({"n": 2, "terms": [[0, 2, 1.0]]}, {})])
def test_faults_are_internal(qubo, change):
    with pytest.raises(_native.InternalFault):
        try:
            solve(qubo, **change)
        except Exception:  # an InternalFault must pass through this
            pytest.fail("InternalFault caught as Exception")


def test_documents():
    with pytest.raises(ValueError, match=r"^Invalid SQA options JSON: missing field `n_trotter`"):
        _native.solve_sqa_json('{"n": 1}', '{"reverse_anneal_from": null}')
    without_seed = {k: v for k, v in BASE.items() if k != "seed"}
    with pytest.raises(ValueError, match=r"^Invalid SQA options JSON: missing field `seed`"):
        _native.solve_sqa_json('{"n": 1}', json.dumps(without_seed))
    with pytest.raises(ValueError, match=r"^Invalid QUBO JSON: "):
        _native.solve_sqa_json("[]", "nonsense")
    as_array = json.dumps([None] + list(BASE.values()))
    assert _native.solve_sqa_json('{"n": 4}', as_array) == _native.solve_sqa_json('{"n": 4}', options())
