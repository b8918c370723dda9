"""Simulated quantum annealing on the bundled max-cut QUBO."""

import itertools
import json

from velmora_native import _native

TITLE = "Simulated quantum annealing: max-cut on a 12-node ring with chords"


def exact_minimum(qubo_text, n):
    return min(_native.qubo_energy_json(qubo_text, json.dumps(bits)) for bits in itertools.product([0, 1], repeat=n))


def run(data):
    qubo = (data / "maxcut12.json").read_text()
    n = json.loads(qubo)["n"]
    optimum = exact_minimum(qubo, n)
    base = dict(n_trotter=16, beta=4.0, gamma_start=3.0, gamma_end=0.01, n_anneal_steps=60, n_sweeps_per_step=4,
                seed=2024, n_pt_replicas=4, use_parallel_tempering=False, collect_diagnostics=True, n_restarts=4)
    print(f"  exact optimum by enumeration of {2 ** n} assignments: {optimum:g}")
    best = None
    for label, changes in [("forward anneal, 4 restarts", {}),
                           ("with replica exchange (4 fields)", {"use_parallel_tempering": True}),
                           ("single Trotter slice", {"n_trotter": 1})]:
        r = json.loads(_native.solve_sqa_json(qubo, json.dumps({**base, **changes})))
        d = r["diagnostics"]
        best = best or r["best_bits"]
        print(f"  {label:<34} best {r['best_energy']:6g}  bits {''.join(map(str, r['best_bits']))}"
              f"  sweeps {r['total_sweeps']:5d}  acceptance {d['acceptance_rate'][0]:.2f} -> {d['acceptance_rate'][-1]:.2f}"
              f"  kinks/spin {d['mean_kinks_per_spin'][0]:.2f} -> {d['mean_kinks_per_spin'][-1]:.2f}")
    r = json.loads(_native.solve_sqa_json(qubo, json.dumps({**base, "reverse_anneal_from": best, "gamma_start": 1.0})))
    g = r["diagnostics"]["gamma_schedule"]
    print(f"  reverse anneal from that state     best {r['best_energy']:6g}  gamma {g[0]:.2g} up to {max(g):.2g}"
          f" and down to {g[-1]:.2g}")
    print(f"  cut size {-r['best_energy']:g} of the optimum {-optimum:g}")
