"""Polynomials, sum-of-squares tests and polynomial Lyapunov functions."""

from __future__ import annotations

import json
from dataclasses import dataclass, field
from typing import Mapping, Sequence

import numpy as np

from . import _native

__all__ = ["Polynomial", "SosResult", "SosLyapunovResult", "is_sos", "sos_lyapunov"]


def _float(v) -> float:
    return float("nan") if v is None else float(v)


@dataclass(frozen=True)
class Polynomial:
    """A real polynomial in n variables: {exponent vector: coefficient}."""

    n_vars: int
    terms: tuple[tuple[tuple[int, ...], float], ...]

    @classmethod
    def from_dict(cls, n_vars: int, terms: Mapping[Sequence[int], float]) -> "Polynomial":
        items = []
        for exps, coef in terms.items():
            exps = tuple(int(e) for e in exps)
            if len(exps) != n_vars:
                raise ValueError(f"exponent vector {exps} has {len(exps)} entries, expected {n_vars}")
            items.append((exps, float(coef)))
        return cls(int(n_vars), tuple(items))

    def to_doc(self) -> dict:
        return {"n_vars": self.n_vars, "terms": [[list(e), c] for e, c in self.terms]}

    def __call__(self, x: Sequence[float]) -> float:
        x = np.asarray(x, dtype=float)
        return float(sum(c * np.prod(x ** np.array(e)) for e, c in self.terms))


@dataclass(frozen=True)
class SosResult:
    is_sos: bool
    min_eig_gram: float
    gram: np.ndarray
    basis: tuple[tuple[int, ...], ...]
    sdp_status: str
    raw: str = field(repr=False)


@dataclass(frozen=True)
class SosLyapunovResult:
    is_lyapunov: bool
    min_eig_p: float
    min_eig_dvdt_gram: float
    v: Polynomial
    p_gram: np.ndarray
    dvdt_gram: np.ndarray
    sdp_status: str
    sdp_iterations: int
    raw: str = field(repr=False)


def _square(data) -> np.ndarray:
    flat = np.array([_float(v) for v in data])
    size = int(round(np.sqrt(flat.size)))
    return flat.reshape(size, size).T.copy()


def is_sos(p: Polynomial) -> SosResult:
    """Decides whether p is a sum of squares (Gram-matrix method)."""
    raw = _native.is_polynomial_sos_json(json.dumps(p.to_doc()))
    d = json.loads(raw)
    gram = np.array([_float(v) for v in d["gram_data"]]).reshape(d["gram_cols"], d["gram_rows"]).T.copy()
    return SosResult(bool(d["is_sos"]), _float(d["min_eig_gram"]), gram,
                     tuple(tuple(b) for b in d["basis"]), d["sdp_status"], raw)


def sos_lyapunov(f: Sequence[Polynomial], *, lyapunov_degree: int = 1, epsilon: float = 1e-3) -> SosLyapunovResult:
    """Searches V = zᵀPz with P - εI ⪰ 0 and -dV/dt - ε|x|² a sum of squares, for dx/dt = f(x)."""
    raw = _native.sos_lyapunov_json(json.dumps(
        {"f": [p.to_doc() for p in f], "lyapunov_degree": int(lyapunov_degree), "epsilon": float(epsilon)}))
    d = json.loads(raw)
    v = Polynomial(int(d["v_poly_n_vars"]), tuple((tuple(e), _float(c)) for e, c in d["v_poly_terms"]))
    return SosLyapunovResult(bool(d["is_lyapunov"]), _float(d["min_eig_p"]), _float(d["min_eig_dvdt_gram"]), v,
                             _square(d["p_gram_data"]), _square(d["dvdt_gram_data"]), d["sdp_status"],
                             int(d["sdp_iterations"]), raw)
