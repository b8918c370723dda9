"""The CPU QUBO samplers through the module: documents, results, errors."""

import json
import threading

import numpy as np
import pytest

from velmora_native import _native

MAXCUT = json.dumps(
    {"n": 6, "terms": [[i, i, -2.0] for i in range(6)] + [[i, (i + 1) % 6, 1.0] for i in range(6)]
     + [[0, 3, 1.0], [1, 4, 1.0]]}
)

SA = {"num_reads": 6, "sweeps": 60, "beta_start": 0.1, "beta_end": 4.0, "seed": 7}
PT = {"num_replicas": 4, "sweeps": 30, "swap_interval": 3, "beta_min": 0.2, "beta_max": 4.0, "num_runs": 2, "seed": 7}
PA = {"population_size": 16, "num_beta_steps": 6, "mcmc_sweeps_per_step": 2, "beta_min": 0.2, "beta_max": 4.0,
      "seed": 7}

SOLVERS = {
    "sa": (_native.solve_qubo_json, SA, "Invalid SA options JSON: "),
    "pt": (_native.solve_pt_json, PT, "Invalid PT options JSON: "),
    "pa": (_native.solve_pa_json, PA, "Invalid PA options JSON: "),
}


def random_qubo(n, terms, seed):
    rng = np.random.default_rng(seed)
    return {"n": n, "terms": [[int(rng.integers(n)), int(rng.integers(n)), float(rng.integers(-4, 5))]
                              for _ in range(terms)], "offset": 0.25}


def numpy_energies(q):
    """Energy of every state t (bit k of t is variable k), vectorised."""
    n = q["n"]
    x = (np.arange(2 ** n)[:, None] >> np.arange(n)) & 1
    e = np.full(2 ** n, q.get("offset", 0.0))
    for i, j, c in q["terms"]:
        e += c * x[:, i] * x[:, j]
    return e


def energy(q, bits):
    return _native.qubo_energy_json(json.dumps(q) if isinstance(q, dict) else q, json.dumps(bits))


# ---- exact enumeration -----------------------------------------------------------------------

@pytest.mark.parametrize("n,terms,seed", [(1, 1, 0), (5, 8, 1), (9, 30, 2), (12, 4, 3)])
def test_exact_matches_numpy_enumeration(n, terms, seed):
    q = random_qubo(n, terms, seed)
    out = json.loads(_native.solve_exact_json(json.dumps(q), '{"max_vars": 20}'))
    e = numpy_energies(q)
    t = int(np.argmin(e))  # first index of the minimum
    assert out == {"best_bits": [(t >> k) & 1 for k in range(n)], "best_energy": e[t],
                   "n_states_enumerated": 2 ** n}


def test_exact_example_and_key_order():
    q = '{"n":2,"terms":[[0,0,-1],[1,1,-1],[0,1,2]]}'
    assert _native.solve_exact_json(q, "[2]") == '{"best_bits":[1,0],"best_energy":-1.0,"n_states_enumerated":4}'


@pytest.mark.parametrize("n,max_vars,message", [
    (3, 2, "exact failed: n=3 exceeds max_vars=2"),
    (64, 64, "exact failed: n=64 is too large to enumerate: the 2^n states must be countable in 64 bits, "
             "so n must be at most 63"),
    (1, None, "Invalid exact options JSON: missing field `max_vars` at line 1 column 2"),
])
def test_exact_refusals(n, max_vars, message):
    opts = "{}" if max_vars is None else json.dumps({"max_vars": max_vars})
    with pytest.raises(ValueError) as e:
        _native.solve_exact_json(json.dumps({"n": n}), opts)
    assert str(e.value) == message


# ---- annealing, tempering, population annealing ---------------------------------------------

@pytest.mark.parametrize("name", SOLVERS)
def test_samplers_reach_the_exact_optimum(name):
    fn, opts, _ = SOLVERS[name]
    exact = json.loads(_native.solve_exact_json(MAXCUT, '{"max_vars": 6}'))["best_energy"]
    out = json.loads(fn(MAXCUT, json.dumps(opts)))
    best = out["best"] if "best" in out else {"bits": out["best_bits"], "energy": out["best_energy"]}
    assert best["energy"] == exact
    assert energy(MAXCUT, best["bits"]) == best["energy"]


@pytest.mark.parametrize("name", SOLVERS)
def test_parallel_and_serial_give_the_same_bytes(name):
    fn, opts, _ = SOLVERS[name]
    q = json.dumps(random_qubo(40, 120, 5))
    runs = {fn(q, json.dumps({**opts, "parallel": p})) for p in (True, False)}
    runs.add(fn(qubo_json=q, options_json=json.dumps(opts)))
    assert len(runs) == 1


def test_result_documents_have_their_keys_in_order():
    sa = json.loads(_native.solve_qubo_json(MAXCUT, json.dumps(SA)))
    assert list(sa) == ["samples", "best"] and len(sa["samples"]) == 6
    assert all(list(s) == ["bits", "energy"] for s in sa["samples"] + [sa["best"]])
    pt = json.loads(_native.solve_pt_json(MAXCUT, json.dumps(PT)))
    assert list(pt) == ["samples", "best", "swap_acceptance"]
    assert [list(s) for s in pt["samples"]] == [["bits", "energy", "beta"]] * 4 and len(pt["swap_acceptance"]) == 3
    assert pt["best"]["energy"] <= min(s["energy"] for s in pt["samples"])
    pa = json.loads(_native.solve_pa_json(MAXCUT, json.dumps(PA)))
    assert list(pa) == ["best_bits", "best_energy", "beta_final", "ess"]
    assert len(pa["ess"]) == 6 and pa["ess"][0] == 16.0 and pa["beta_final"] == pytest.approx(4.0)


def test_sa_edge_cases():
    q = '{"n":0,"offset":1.5}'
    out = json.loads(_native.solve_qubo_json(q, json.dumps({**SA, "num_reads": 0})))
    assert out == {"samples": [{"bits": [], "energy": 1.5}], "best": {"bits": [], "energy": 1.5}}


@pytest.mark.parametrize("name,missing", [
    ("sa", "num_reads"), ("sa", "seed"), ("pt", "swap_interval"), ("pt", "num_runs"), ("pa", "mcmc_sweeps_per_step"),
])
def test_missing_option_is_named(name, missing):
    fn, opts, prefix = SOLVERS[name]
    doc = {k: v for k, v in opts.items() if k != missing}
    with pytest.raises(ValueError, match="^" + prefix + f"missing field `{missing}`"):
        fn(MAXCUT, json.dumps(doc))


@pytest.mark.parametrize("name,beta_min,beta_max,words", [
    ("pt", 0.0, 2.0, "beta_min must be positive when the ladder has two or more values"),
    ("pt", -1.0, 2.0, "beta_min must be positive when the ladder has two or more values"),
    ("pa", 0, 2.0, "beta_min must be positive when the ladder has two or more values"),
    ("pa", 0.5, -1.0, "beta_max / beta_min must give a finite ladder (a negative beta_max, or a ratio beyond the "
                      "range of doubles, does not)"),
])
def test_non_finite_ladders_are_refused(name, beta_min, beta_max, words):
    fn, opts, prefix = SOLVERS[name]
    with pytest.raises(ValueError) as e:
        fn(MAXCUT, json.dumps({**opts, "beta_min": beta_min, "beta_max": beta_max}))
    assert str(e.value) == prefix + words


def test_term_beyond_n_is_an_internal_fault():
    for fn, opts, _ in SOLVERS.values():
        with pytest.raises(_native.InternalFault):
            fn('{"n":0,"terms":[[0,0,1.0]]}', json.dumps(opts))
    with pytest.raises(_native.InternalFault):
        _native.solve_exact_json('{"n":0,"terms":[[0,0,1.0]]}', "[3]")


def test_calls_from_several_threads_agree():
    q = json.dumps(random_qubo(200, 600, 9))
    jobs = [(fn, json.dumps({**opts, "sweeps": 20}) if "sweeps" in opts else json.dumps(opts))
            for fn, opts, _ in SOLVERS.values()]
    want = [fn(q, o) for fn, o in jobs]
    got = {}

    def call(k):
        got[k] = jobs[k % 3][0](q, jobs[k % 3][1])

    threads = [threading.Thread(target=call, args=(k,)) for k in range(9)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(got[k] == want[k % 3] for k in range(9))


def test_docstrings_and_table_order():
    names = [n for n in vars(_native) if n.endswith("_json")]
    assert names[:5] == ["qubo_energy_json", "solve_qubo_json", "solve_exact_json", "solve_pt_json", "solve_pa_json"]
    assert _native.solve_pt_json.__text_signature__ == "(qubo_json, options_json)"
    assert _native.solve_exact_json.__doc__.endswith("Run brute-force exact enumeration for small QUBOs.")
