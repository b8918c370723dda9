"""Command line: ``velmora <family> FILE... [options]``.

Each subcommand reads problem files (the core's JSON document, DIMACS for
SAT, a ``.npy`` matrix for QUBOs and plants), runs one family's solver and
prints the JSON result, or a short summary with ``--summary``.  With several
files it prints one JSON line per file and shows progress on stderr.

Exit codes: 0 success, 2 bad usage or input, 3 GPU unavailable, 70 internal fault.
"""

from __future__ import annotations

import argparse
import json
import pathlib
import sys
from typing import Any, Callable

import numpy as np

from . import _native
from ._errors import BackendUnavailableError, InternalFault, translate_gpu_error
from .qubo import Qubo
from .sat import parse_dimacs

EXIT_INPUT, EXIT_BACKEND, EXIT_INTERNAL = 2, 3, 70


def _read_qubo(path: pathlib.Path) -> str:
    if path.suffix == ".npy":
        return Qubo.from_matrix(np.load(path, allow_pickle=False)).to_json()
    return path.read_text(encoding="utf-8")


def _read_cnf(path: pathlib.Path) -> str:
    text = path.read_text(encoding="utf-8")
    if path.suffix in (".cnf", ".dimacs") or text.lstrip().startswith(("c", "p")):
        return parse_dimacs(text).to_json()
    return text


def _read_plant(path: pathlib.Path) -> str:
    if path.suffix == ".npy":
        a = np.load(path, allow_pickle=False)
        return json.dumps({"n": int(a.shape[0]), "a": [float(x) for x in np.asarray(a, float).reshape(-1)]})
    return path.read_text(encoding="utf-8")


def _plain(path: pathlib.Path) -> str:
    return path.read_text(encoding="utf-8")


# name: (help, reader, native function, options builder or None, summary)
Options = Callable[[argparse.Namespace], dict[str, Any]]


def _sa_opts(a):
    return dict(num_reads=a.num_reads, sweeps=a.sweeps, beta_start=a.beta_start, beta_end=a.beta_end,
                seed=a.seed, parallel=not a.serial)


def _pt_opts(a):
    return dict(num_replicas=a.num_replicas, sweeps=a.sweeps, swap_interval=a.swap_interval,
                beta_min=a.beta_min, beta_max=a.beta_max, num_runs=a.num_runs, seed=a.seed,
                parallel=not a.serial)


def _pa_opts(a):
    return dict(population_size=a.population_size, num_beta_steps=a.num_beta_steps,
                mcmc_sweeps_per_step=a.mcmc_sweeps_per_step, beta_min=a.beta_min, beta_max=a.beta_max,
                seed=a.seed, parallel=not a.serial)


def _sqa_opts(a):
    return dict(reverse_anneal_from=None, n_trotter=a.n_trotter, beta=a.beta, gamma_start=a.gamma_start,
                gamma_end=a.gamma_end, n_anneal_steps=a.n_anneal_steps, n_sweeps_per_step=a.n_sweeps_per_step,
                seed=a.seed, n_pt_replicas=a.n_pt_replicas, use_parallel_tempering=a.n_pt_replicas > 1,
                collect_diagnostics=a.diagnostics, n_restarts=a.n_restarts)


def _gpu_sa_opts(a):
    return dict(num_chains=a.num_chains, sweeps=a.sweeps, beta_start=a.beta_start, beta_end=a.beta_end,
                seed=a.seed)


def _gpu_pa_opts(a):
    return dict(population_size=a.population_size, num_beta_steps=a.num_beta_steps,
                mcmc_sweeps_per_step=a.mcmc_sweeps_per_step, beta_min=a.beta_min, beta_max=a.beta_max,
                seed=a.seed)


def _sat_opts(a):
    return dict(max_conflicts=a.max_conflicts, seed=a.seed, var_decay=a.var_decay, luby_base=a.luby_base)


def _tfim_opts(a):
    return dict(beta=a.beta, h=a.h, n_thermalize=a.n_thermalize, n_measure=a.n_measure,
                initial_cutoff=a.initial_cutoff, seed=a.seed, use_quantum_cluster=a.quantum_cluster)


def _heis_opts(a):
    return dict(beta=a.beta, n_thermalize=a.n_thermalize, n_measure=a.n_measure,
                initial_cutoff=a.initial_cutoff, seed=a.seed)


def _summary(family: str, d: dict) -> str:
    if family in ("sa",):
        return f"best energy {d['best']['energy']} over {len(d['samples'])} chains"
    if family == "pt":
        return f"best energy {d['best']['energy']}; swap acceptance {d['swap_acceptance']}"
    if family in ("exact", "pa", "sqa", "sa-gpu", "pa-gpu"):
        return f"best energy {d['best_energy']}; bits {''.join(map(str, d['best_bits']))}"
    if family == "sat":
        return f"{d['status']} after {d['conflicts']} conflicts and {d['decisions']} decisions"
    if family in ("tfim", "heisenberg"):
        return f"energy per spin {d['energy_per_spin']}; specific heat per spin {d['specific_heat_per_spin']}"
    if family == "lyapunov":
        return f"stable: {d['is_stable']} (min eig P {d['min_eig_p']}, solver {d['sdp_status']})"
    if family == "feedback":
        return f"stabilizable: {d['is_stabilizable']} (solver {d['sdp_status']})"
    if family == "hinf":
        return f"norm below {d['gamma']}: {d['holds']} (solver {d['sdp_status']})"
    if family == "sos":
        return f"sum of squares: {d['is_sos']} (min eig Gram {d['min_eig_gram']})"
    if family == "sos-lyapunov":
        return f"Lyapunov function found: {d['is_lyapunov']} (solver {d['sdp_status']})"
    return json.dumps(d)


def _parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(prog="velmora", description="Run one family's solver on problem files.")
    p.add_argument("--version", action="version", version=_native.version())
    sub = p.add_subparsers(dest="family", required=True)

    def add(name: str, help: str) -> argparse.ArgumentParser:
        s = sub.add_parser(name, help=help)
        s.add_argument("files", nargs="+", type=pathlib.Path, help="problem files")
        s.add_argument("--summary", action="store_true", help="print a short human summary instead of JSON")
        s.add_argument("--seed", type=int, default=0)
        return s

    s = add("sa", "simulated annealing (QUBO JSON or .npy matrix)")
    s.add_argument("--num-reads", type=int, default=16)
    s.add_argument("--sweeps", type=int, default=1000)
    s.add_argument("--beta-start", type=float, default=0.1)
    s.add_argument("--beta-end", type=float, default=5.0)
    s.add_argument("--serial", action="store_true")
    s = add("exact", "exhaustive enumeration of a small QUBO")
    s.add_argument("--max-vars", type=int, default=30)
    s = add("pt", "parallel tempering")
    s.add_argument("--num-replicas", type=int, default=8)
    s.add_argument("--sweeps", type=int, default=1000)
    s.add_argument("--swap-interval", type=int, default=1)
    s.add_argument("--beta-min", type=float, default=0.1)
    s.add_argument("--beta-max", type=float, default=5.0)
    s.add_argument("--num-runs", type=int, default=1)
    s.add_argument("--serial", action="store_true")
    for name, gpu in (("pa", False), ("pa-gpu", True)):
        s = add(name, "population annealing" + (" on the GPU" if gpu else ""))
        s.add_argument("--population-size", type=int, default=256)
        s.add_argument("--num-beta-steps", type=int, default=64)
        s.add_argument("--mcmc-sweeps-per-step", type=int, default=4)
        s.add_argument("--beta-min", type=float, default=0.1)
        s.add_argument("--beta-max", type=float, default=5.0)
        if not gpu:
            s.add_argument("--serial", action="store_true")
    s = add("sa-gpu", "simulated annealing on the GPU")
    s.add_argument("--num-chains", type=int, default=1024)
    s.add_argument("--sweeps", type=int, default=1000)
    s.add_argument("--beta-start", type=float, default=0.1)
    s.add_argument("--beta-end", type=float, default=5.0)
    s = add("sqa", "simulated quantum annealing")
    s.add_argument("--n-trotter", type=int, default=16)
    s.add_argument("--beta", type=float, default=10.0)
    s.add_argument("--gamma-start", type=float, default=3.0)
    s.add_argument("--gamma-end", type=float, default=1e-3)
    s.add_argument("--n-anneal-steps", type=int, default=100)
    s.add_argument("--n-sweeps-per-step", type=int, default=10)
    s.add_argument("--n-pt-replicas", type=int, default=1)
    s.add_argument("--n-restarts", type=int, default=1)
    s.add_argument("--diagnostics", action="store_true")
    s = add("sat", "CDCL on a DIMACS or JSON CNF")
    s.add_argument("--max-conflicts", type=int, default=None)
    s.add_argument("--var-decay", type=float, default=0.95)
    s.add_argument("--luby-base", type=int, default=100)
    for name in ("tfim", "heisenberg"):
        s = add(name, f"{'transverse-field Ising' if name == 'tfim' else 'Heisenberg'} stochastic series expansion")
        s.add_argument("--beta", type=float, required=True)
        if name == "tfim":
            s.add_argument("--h", type=float, required=True)
            s.add_argument("--quantum-cluster", action="store_true")
        s.add_argument("--n-thermalize", type=int, default=1000)
        s.add_argument("--n-measure", type=int, default=5000)
        s.add_argument("--initial-cutoff", type=int, default=32)
    s = add("lyapunov", "quadratic Lyapunov certificate of a plant (JSON or .npy A)")
    s.add_argument("--discrete", action="store_true", help="x+ = Ax instead of dx/dt = Ax")
    add("feedback", "state-feedback synthesis (plant JSON with a, b)")
    add("hinf", "H-infinity analysis (plant JSON with a, b, c, d, gamma)")
    add("sos", "sum-of-squares test of one polynomial")
    add("sos-lyapunov", "SOS Lyapunov function of a polynomial vector field")
    return p


_JSON_FAMILIES: dict[str, tuple[Callable[[pathlib.Path], str], str, Options | None]] = {
    "sa": (_read_qubo, "solve_qubo_json", _sa_opts),
    "exact": (_read_qubo, "solve_exact_json", lambda a: dict(max_vars=a.max_vars)),
    "pt": (_read_qubo, "solve_pt_json", _pt_opts),
    "pa": (_read_qubo, "solve_pa_json", _pa_opts),
    "sa-gpu": (_read_qubo, "solve_sa_gpu_json", _gpu_sa_opts),
    "pa-gpu": (_read_qubo, "solve_pa_gpu_json", _gpu_pa_opts),
    "sqa": (_read_qubo, "solve_sqa_json", _sqa_opts),
    "sat": (_read_cnf, "solve_cdcl_json", _sat_opts),
    "tfim": (_plain, "solve_tfim_sse_json", _tfim_opts),
    "heisenberg": (_plain, "solve_heisenberg_sse_json", _heis_opts),
    "feedback": (_plain, "state_feedback_continuous_json", None),
    "hinf": (_plain, "hinf_analysis_json", None),
    "sos": (_plain, "is_polynomial_sos_json", None),
    "sos-lyapunov": (_plain, "sos_lyapunov_json", None),
}


def _run_one(args: argparse.Namespace, path: pathlib.Path) -> str:
    if args.family == "lyapunov":
        name = "find_energy_function_discrete_json" if args.discrete else "find_energy_function_continuous_json"
        return getattr(_native, name)(_read_plant(path))
    reader, name, options = _JSON_FAMILIES[args.family]
    fn = getattr(_native, name)
    document = reader(path)
    if options is None:
        return fn(document)
    try:
        return fn(document, json.dumps(options(args)))
    except ValueError as error:
        if args.family.endswith("-gpu"):
            raise translate_gpu_error(error) from None
        raise


def main(argv: list[str] | None = None) -> int:
    args = _parser().parse_args(argv)
    files: list[pathlib.Path] = args.files
    batch = len(files) > 1
    status = 0
    for k, path in enumerate(files, start=1):
        if batch:
            print(f"\r[{k}/{len(files)}] {path.name}", end="", file=sys.stderr, flush=True)
        try:
            raw = _run_one(args, path)
        except (OSError, ValueError, TypeError) as error:
            print(f"{'' if not batch else chr(10)}velmora {args.family}: {path}: {error}", file=sys.stderr)
            status = status or EXIT_INPUT
            continue
        except BackendUnavailableError as error:
            print(f"velmora {args.family}: {path}: GPU unavailable: {error}", file=sys.stderr)
            status = status or EXIT_BACKEND
            continue
        except InternalFault as error:
            print(f"velmora {args.family}: {path}: internal fault: {error}", file=sys.stderr)
            return EXIT_INTERNAL
        if args.summary:
            line = _summary(args.family, json.loads(raw))
            print(f"{path}: {line}" if batch else line)
        elif batch:
            print(json.dumps({"file": str(path), "result": json.loads(raw)}, separators=(",", ":")))
        else:
            print(raw)
    if batch:
        print(file=sys.stderr)
    return status
