"""QUBO problems and their samplers.

A QUBO is built from a dict ``{(i, j): coeff}``, from a dense or sparse matrix
(NumPy or SciPy), or from its JSON document; every sampler takes one and
returns a small frozen dataclass with NumPy arrays beside the raw JSON.
"""

from __future__ import annotations

import json
from dataclasses import dataclass, field
from typing import Any, Iterable, Mapping, Sequence

import numpy as np

from . import _native
from ._errors import translate_gpu_error

__all__ = [
    "Qubo",
    "Sample",
    "SampleSet",
    "ExactResult",
    "PtResult",
    "PaResult",
    "SqaResult",
    "GpuSaResult",
    "GpuPaResult",
    "energy",
    "sample_sa",
    "solve_exact",
    "sample_pt",
    "sample_pa",
    "sample_sqa",
    "sample_sa_gpu",
    "sample_pa_gpu",
]


@dataclass(frozen=True)
class Qubo:
    """E(x) = offset + sum of coeff * x[i] * x[j] over the terms, x in {0, 1}^n.

    Terms are kept in the caller's order and never merged: (i, j) and (j, i)
    both count, and a term with i == j is linear.
    """

    n: int
    terms: tuple[tuple[int, int, float], ...] = ()
    offset: float = 0.0

    @classmethod
    def from_dict(cls, coefficients: Mapping[tuple[int, int], float], offset: float = 0.0,
                  n: int | None = None) -> "Qubo":
        """From ``{(i, j): coeff}``; n defaults to one more than the largest index."""
        terms = tuple((int(i), int(j), float(c)) for (i, j), c in coefficients.items())
        size = max((max(i, j) for i, j, _ in terms), default=-1) + 1
        return cls(size if n is None else int(n), terms, float(offset))

    @classmethod
    def from_matrix(cls, matrix: Any, offset: float = 0.0) -> "Qubo":
        """From a square matrix Q (dense NumPy or SciPy sparse): E = offset + xᵀ Q x.

        Every nonzero entry Q[i, j] becomes one term, in row-major order.
        """
        if hasattr(matrix, "tocoo"):
            coo = matrix.tocoo()
            if coo.shape[0] != coo.shape[1]:
                raise ValueError(f"QUBO matrix must be square, got shape {coo.shape}")
            order = np.lexsort((coo.col, coo.row))
            terms = tuple((int(coo.row[k]), int(coo.col[k]), float(coo.data[k]))
                          for k in order if coo.data[k] != 0)
            return cls(int(coo.shape[0]), terms, float(offset))
        q = np.asarray(matrix, dtype=float)
        if q.ndim != 2 or q.shape[0] != q.shape[1]:
            raise ValueError(f"QUBO matrix must be square, got shape {q.shape}")
        rows, cols = np.nonzero(q)
        terms = tuple((int(i), int(j), float(q[i, j])) for i, j in zip(rows, cols))
        return cls(int(q.shape[0]), terms, float(offset))

    @classmethod
    def from_json(cls, text: str) -> "Qubo":
        """From the QUBO document (object or array form)."""
        doc = json.loads(text)
        if isinstance(doc, list):
            doc = dict(zip(("n", "terms", "offset"), doc))
        terms = []
        for t in doc.get("terms", []):
            if isinstance(t, Mapping):
                t = (t["i"], t["j"], t["coeff"])
            terms.append((int(t[0]), int(t[1]), float(t[2])))
        return cls(int(doc["n"]), tuple(terms), float(doc.get("offset", 0.0)))

    def to_json(self) -> str:
        """The QUBO document in array form for the terms (compact)."""
        return json.dumps({"n": self.n, "terms": [list(t) for t in self.terms], "offset": self.offset},
                          separators=(",", ":"))


QuboLike = Qubo | Mapping[tuple[int, int], float] | str | np.ndarray | Any


def _qubo_json(problem: QuboLike) -> str:
    if isinstance(problem, Qubo):
        return problem.to_json()
    if isinstance(problem, str):
        return problem
    if isinstance(problem, Mapping):
        return Qubo.from_dict(problem).to_json()
    return Qubo.from_matrix(problem).to_json()


def _options(**values: Any) -> str:
    return json.dumps(values, separators=(",", ":"))


def _bits(values: Sequence[int]) -> np.ndarray:
    return np.asarray(values, dtype=np.uint8).reshape(-1)


def _float(value: Any) -> float:
    return float("nan") if value is None else float(value)


@dataclass(frozen=True)
class Sample:
    bits: np.ndarray
    energy: float


@dataclass(frozen=True)
class SampleSet:
    """Simulated annealing: every chain's final state, and the best one."""

    samples: tuple[Sample, ...]
    best: Sample
    raw: str = field(repr=False)

    @property
    def energies(self) -> np.ndarray:
        return np.array([s.energy for s in self.samples])


@dataclass(frozen=True)
class ExactResult:
    best_bits: np.ndarray
    best_energy: float
    n_states_enumerated: int
    raw: str = field(repr=False)


@dataclass(frozen=True)
class PtResult:
    """Parallel tempering: the chosen run's replicas in slot order, best state and exchange rates."""

    bits: np.ndarray          # K x n
    energies: np.ndarray      # K
    betas: np.ndarray         # K
    best_bits: np.ndarray
    best_energy: float
    swap_acceptance: np.ndarray
    raw: str = field(repr=False)


@dataclass(frozen=True)
class PaResult:
    best_bits: np.ndarray
    best_energy: float
    beta_final: float
    ess: np.ndarray
    raw: str = field(repr=False)


@dataclass(frozen=True)
class SqaResult:
    best_bits: np.ndarray
    best_energy: float
    final_trotter_states: np.ndarray  # M x n
    total_sweeps: int
    diagnostics: dict[str, np.ndarray] | None
    seed_used: int
    raw: str = field(repr=False)


@dataclass(frozen=True)
class GpuSaResult:
    best_bits: np.ndarray
    best_energy: float
    chain_energies: np.ndarray
    adapter_name: str
    backend_kind: str
    raw: str = field(repr=False)


@dataclass(frozen=True)
class GpuPaResult:
    best_bits: np.ndarray
    best_energy: float
    ess: np.ndarray
    adapter_name: str
    backend_kind: str
    raw: str = field(repr=False)


def energy(problem: QuboLike, bits: Iterable[int]) -> float:
    """The energy of one assignment, computed from the term list."""
    return _native.qubo_energy_json(_qubo_json(problem), json.dumps([int(b) for b in bits]))


def sample_sa(problem: QuboLike, *, num_reads: int = 16, sweeps: int = 1000, beta_start: float = 0.1,
              beta_end: float = 5.0, seed: int = 0, parallel: bool = True) -> SampleSet:
    """Simulated annealing: independent Metropolis chains under a linear β schedule."""
    raw = _native.solve_qubo_json(_qubo_json(problem), _options(
        num_reads=num_reads, sweeps=sweeps, beta_start=beta_start, beta_end=beta_end, seed=seed,
        parallel=parallel))
    doc = json.loads(raw)
    samples = tuple(Sample(_bits(s["bits"]), _float(s["energy"])) for s in doc["samples"])
    best = Sample(_bits(doc["best"]["bits"]), _float(doc["best"]["energy"]))
    return SampleSet(samples, best, raw)


def solve_exact(problem: QuboLike, *, max_vars: int = 30) -> ExactResult:
    """Exhaustive enumeration of all 2^n assignments (first lowest state wins)."""
    raw = _native.solve_exact_json(_qubo_json(problem), _options(max_vars=max_vars))
    doc = json.loads(raw)
    return ExactResult(_bits(doc["best_bits"]), _float(doc["best_energy"]), int(doc["n_states_enumerated"]), raw)


def sample_pt(problem: QuboLike, *, num_replicas: int = 8, sweeps: int = 1000, swap_interval: int = 1,
              beta_min: float = 0.1, beta_max: float = 5.0, num_runs: int = 1, seed: int = 0,
              parallel: bool = True) -> PtResult:
    """Parallel tempering over a geometric β ladder."""
    raw = _native.solve_pt_json(_qubo_json(problem), _options(
        num_replicas=num_replicas, sweeps=sweeps, swap_interval=swap_interval, beta_min=beta_min,
        beta_max=beta_max, num_runs=num_runs, seed=seed, parallel=parallel))
    doc = json.loads(raw)
    samples = doc["samples"]
    return PtResult(
        np.array([s["bits"] for s in samples], dtype=np.uint8).reshape(len(samples), -1),
        np.array([_float(s["energy"]) for s in samples]),
        np.array([_float(s["beta"]) for s in samples]),
        _bits(doc["best"]["bits"]), _float(doc["best"]["energy"]),
        np.array([_float(v) for v in doc["swap_acceptance"]]), raw)


def sample_pa(problem: QuboLike, *, population_size: int = 256, num_beta_steps: int = 64,
              mcmc_sweeps_per_step: int = 4, beta_min: float = 0.1, beta_max: float = 5.0, seed: int = 0,
              parallel: bool = True) -> PaResult:
    """Population annealing with systematic resampling along a geometric β ladder."""
    raw = _native.solve_pa_json(_qubo_json(problem), _options(
        population_size=population_size, num_beta_steps=num_beta_steps,
        mcmc_sweeps_per_step=mcmc_sweeps_per_step, beta_min=beta_min, beta_max=beta_max, seed=seed,
        parallel=parallel))
    doc = json.loads(raw)
    return PaResult(_bits(doc["best_bits"]), _float(doc["best_energy"]), _float(doc["beta_final"]),
                    np.array([_float(v) for v in doc["ess"]]), raw)


def sample_sqa(problem: QuboLike, *, n_trotter: int = 16, beta: float = 10.0, gamma_start: float = 3.0,
               gamma_end: float = 1e-3, n_anneal_steps: int = 100, n_sweeps_per_step: int = 10, seed: int = 0,
               n_pt_replicas: int = 1, use_parallel_tempering: bool = False, collect_diagnostics: bool = False,
               n_restarts: int = 1, reverse_anneal_from: Sequence[int] | None = None) -> SqaResult:
    """Simulated quantum annealing by path-integral Monte Carlo over M Trotter slices."""
    raw = _native.solve_sqa_json(_qubo_json(problem), _options(
        reverse_anneal_from=None if reverse_anneal_from is None else [int(b) for b in reverse_anneal_from],
        n_trotter=n_trotter, beta=beta, gamma_start=gamma_start, gamma_end=gamma_end,
        n_anneal_steps=n_anneal_steps, n_sweeps_per_step=n_sweeps_per_step, seed=seed,
        n_pt_replicas=n_pt_replicas, use_parallel_tempering=use_parallel_tempering,
        collect_diagnostics=collect_diagnostics, n_restarts=n_restarts))
    doc = json.loads(raw)
    states = doc["final_trotter_states"]
    diagnostics = doc.get("diagnostics")
    if diagnostics is not None:
        diagnostics = {k: np.array([_float(x) for x in v]) for k, v in diagnostics.items()}
    return SqaResult(_bits(doc["best_bits"]), _float(doc["best_energy"]),
                     np.array(states, dtype=np.uint8).reshape(len(states), -1), int(doc["total_sweeps"]),
                     diagnostics, int(doc["seed_used"]), raw)


def sample_sa_gpu(problem: QuboLike, *, num_chains: int = 1024, sweeps: int = 1000, beta_start: float = 0.1,
                  beta_end: float = 5.0, seed: int = 0) -> GpuSaResult:
    """Simulated annealing on the GPU, one thread per chain.

    Raises BackendUnavailableError when no GPU adapter is available.
    """
    try:
        raw = _native.solve_sa_gpu_json(_qubo_json(problem), _options(
            num_chains=num_chains, sweeps=sweeps, beta_start=beta_start, beta_end=beta_end, seed=seed))
    except ValueError as error:
        raise translate_gpu_error(error) from None
    doc = json.loads(raw)
    return GpuSaResult(_bits(doc["best_bits"]), _float(doc["best_energy"]),
                       np.array([_float(v) for v in doc["chain_energies"]]), doc["adapter_name"],
                       doc["backend_kind"], raw)


def sample_pa_gpu(problem: QuboLike, *, population_size: int = 1024, num_beta_steps: int = 64,
                  mcmc_sweeps_per_step: int = 4, beta_min: float = 0.1, beta_max: float = 5.0,
                  seed: int = 0) -> GpuPaResult:
    """Population annealing with device sweeps and host resampling.

    Raises BackendUnavailableError when no GPU adapter is available.
    """
    try:
        raw = _native.solve_pa_gpu_json(_qubo_json(problem), _options(
            population_size=population_size, num_beta_steps=num_beta_steps,
            mcmc_sweeps_per_step=mcmc_sweeps_per_step, beta_min=beta_min, beta_max=beta_max, seed=seed))
    except ValueError as error:
        raise translate_gpu_error(error) from None
    doc = json.loads(raw)
    return GpuPaResult(_bits(doc["best_bits"]), _float(doc["best_energy"]),
                       np.array([_float(v) for v in doc["ess"]]), doc["adapter_name"], doc["backend_kind"], raw)
