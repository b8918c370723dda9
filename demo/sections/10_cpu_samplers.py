"""The CPU samplers on the bundled max-cut QUBO, each against the exact optimum."""

import json
import time

from velmora_native import _native

TITLE = "CPU samplers against exact enumeration: max-cut on 12 nodes"


def timed(fn, *args):
    t0 = time.perf_counter()
    out = json.loads(fn(*args))
    return out, time.perf_counter() - t0


def run(data):
    qubo = (data / "maxcut12.json").read_text()
    n = json.loads(qubo)["n"]

    exact, t = timed(_native.solve_exact_json, qubo, json.dumps({"max_vars": n}))
    optimum = exact["best_energy"]
    print(f"  exact        {exact['n_states_enumerated']} states in {t * 1e3:6.1f} ms: "
          f"optimum {optimum:g} (cut {-optimum:g})")

    runs = [
        ("annealing", _native.solve_qubo_json,
         {"num_reads": 16, "sweeps": 200, "beta_start": 0.1, "beta_end": 3.0, "seed": 1}),
        ("tempering", _native.solve_pt_json,
         {"num_replicas": 8, "sweeps": 200, "swap_interval": 5, "beta_min": 0.1, "beta_max": 3.0,
          "num_runs": 1, "seed": 1}),
        ("population", _native.solve_pa_json,
         {"population_size": 32, "num_beta_steps": 20, "mcmc_sweeps_per_step": 5, "beta_min": 0.1,
          "beta_max": 3.0, "seed": 1}),
    ]
    for name, fn, opts in runs:
        out, t = timed(fn, qubo, json.dumps(opts))
        if "best" in out:
            bits, energy = out["best"]["bits"], out["best"]["energy"]
        else:
            bits, energy = out["best_bits"], out["best_energy"]
        verdict = "optimal" if energy == optimum else f"{energy - optimum:+g} above the optimum"
        print(f"  {name:<12} best {energy:g}  {''.join(map(str, bits))}  {t * 1e3:6.1f} ms  ({verdict})")
        if name == "annealing":
            hits = sum(s["energy"] == optimum for s in out["samples"])
            print(f"               {hits} of {len(out['samples'])} chains end at the optimum")
        elif name == "tempering":
            print("               swap acceptance " + " ".join(f"{a:.2f}" for a in out["swap_acceptance"]))
        else:
            print(f"               effective sample size: first {out['ess'][0]:g}, "
                  f"last {out['ess'][-1]:.1f}, lowest {min(out['ess']):.1f}")
