"""Stochastic series expansion: transverse-field Ising and spin-1/2 Heisenberg models."""

from __future__ import annotations

import json
from dataclasses import dataclass, field
from typing import Iterable, Sequence

import numpy as np

from . import _native

__all__ = ["TfimResult", "HeisenbergResult", "tfim_sse", "heisenberg_sse", "chain_bonds"]


def chain_bonds(n_sites: int, periodic: bool = True) -> list[tuple[int, int]]:
    """Nearest-neighbour bonds of a chain (a ring when periodic)."""
    bonds = [(k, k + 1) for k in range(n_sites - 1)]
    if periodic and n_sites > 2:
        bonds.append((n_sites - 1, 0))
    return bonds


def _float(v) -> float:
    return float("nan") if v is None else float(v)


@dataclass(frozen=True)
class TfimResult:
    energy: float
    energy_per_spin: float
    susceptibility: float
    specific_heat_per_spin: float
    mean_n: float
    var_n: float
    final_cutoff: int
    total_sweeps: int
    spin_correlations: np.ndarray  # N x N, empty unless requested
    imag_time_correlations: np.ndarray
    raw: str = field(repr=False)


@dataclass(frozen=True)
class HeisenbergResult:
    energy: float
    energy_per_spin: float
    specific_heat_per_spin: float
    uniform_susceptibility: float
    mean_n: float
    var_n: float
    final_cutoff: int
    total_sweeps: int
    raw: str = field(repr=False)


def tfim_sse(n_sites: int, bonds: Iterable[Sequence[float]], *, beta: float, h: float,
             n_thermalize: int = 1000, n_measure: int = 5000, initial_cutoff: int = 32, seed: int = 0,
             compute_correlations: bool = False, compute_imag_time_correlations: bool = False,
             n_tau_bins: int = 16, use_quantum_cluster: bool = False) -> TfimResult:
    """Thermal estimates of H = sum J_ij s_i s_j - h sum sigma^x_i; bonds are (i, j, J)."""
    doc_in = {"n_sites": int(n_sites), "bonds": [[int(b[0]), int(b[1]), float(b[2])] for b in bonds]}
    options = dict(beta=beta, h=h, n_thermalize=n_thermalize, n_measure=n_measure,
                   initial_cutoff=initial_cutoff, seed=seed, compute_correlations=compute_correlations,
                   compute_imag_time_correlations=compute_imag_time_correlations, n_tau_bins=n_tau_bins,
                   use_quantum_cluster=use_quantum_cluster)
    raw = _native.solve_tfim_sse_json(json.dumps(doc_in), json.dumps(options))
    d = json.loads(raw)
    corr = np.array([_float(v) for v in d["spin_correlations"]])
    if corr.size:
        corr = corr.reshape(n_sites, n_sites)
    return TfimResult(_float(d["energy"]), _float(d["energy_per_spin"]), _float(d["susceptibility"]),
                      _float(d["specific_heat_per_spin"]), _float(d["mean_n"]), _float(d["var_n"]),
                      int(d["final_cutoff"]), int(d["total_sweeps"]), corr,
                      np.array([_float(v) for v in d["imag_time_correlations"]]), raw)


def heisenberg_sse(n_sites: int, bonds: Iterable[Sequence[int]], *, beta: float, n_thermalize: int = 1000,
                   n_measure: int = 5000, initial_cutoff: int = 32, seed: int = 0) -> HeisenbergResult:
    """Thermal estimates of the antiferromagnet H = sum over bonds of S_i . S_j (bipartite bonds)."""
    doc_in = {"n_sites": int(n_sites), "bonds": [[int(b[0]), int(b[1])] for b in bonds]}
    options = dict(beta=beta, n_thermalize=n_thermalize, n_measure=n_measure, initial_cutoff=initial_cutoff,
                   seed=seed)
    raw = _native.solve_heisenberg_sse_json(json.dumps(doc_in), json.dumps(options))
    d = json.loads(raw)
    return HeisenbergResult(_float(d["energy"]), _float(d["energy_per_spin"]), _float(d["specific_heat_per_spin"]),
                            _float(d["uniform_susceptibility"]), _float(d["mean_n"]), _float(d["var_n"]),
                            int(d["final_cutoff"]), int(d["total_sweeps"]), raw)
