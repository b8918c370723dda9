"""The two GPU samplers on the bundled max-cut QUBO, on whatever adapter the machine has."""

import json

from velmora_native import _native

TITLE = "GPU samplers: simulated annealing and population annealing (WGSL compute shaders)"


def _run(name, call):
    try:
        return json.loads(call())
    except ValueError as e:
        if "no compatible GPU adapter found" in str(e):
            print(f"  {name}: no GPU adapter is available on this machine, so the GPU samplers cannot run here")
        else:
            print(f"  {name}: failed: {e}")
        return None


def run(data):
    qubo = (data / "maxcut12.json").read_text()
    sa_opts = json.dumps({"num_chains": 256, "sweeps": 200, "beta_start": 0.1, "beta_end": 4.0, "seed": 7})
    sa = _run("GPU SA", lambda: _native.solve_sa_gpu_json(qubo, sa_opts))
    if sa is None:
        return
    print(f"  adapter: {sa['adapter_name']} ({sa['backend_kind']})")
    energies = sa["chain_energies"]
    hits = sum(e == min(energies) for e in energies)
    print(f"  GPU SA  best energy {sa['best_energy']:8.3f}  bits {''.join(map(str, sa['best_bits']))}"
          f"  ({hits} of {len(energies)} chains ended there)")

    pa_opts = json.dumps({"population_size": 256, "num_beta_steps": 12, "mcmc_sweeps_per_step": 5,
                          "beta_min": 0.1, "beta_max": 4.0, "seed": 7})
    pa = _run("GPU PA", lambda: _native.solve_pa_gpu_json(qubo, pa_opts))
    if pa is None:
        return
    print(f"  GPU PA  best energy {pa['best_energy']:8.3f}  bits {''.join(map(str, pa['best_bits']))}")
    print("  effective sample size per temperature: " + " ".join(f"{e:.0f}" for e in pa["ess"]))
    check = _native.qubo_energy_json(qubo, json.dumps(pa["best_bits"]))
    print(f"  energy of the PA bits re-evaluated on the host: {check:8.3f}")
