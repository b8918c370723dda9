"""Stability and performance certificates of linear plants."""

from __future__ import annotations

import json
from dataclasses import dataclass, field

import numpy as np

from . import _native

__all__ = ["LyapunovCertificate", "StateFeedbackCertificate", "HinfCertificate", "lyapunov_continuous",
           "lyapunov_discrete", "state_feedback", "hinf_analysis"]


def _float(v) -> float:
    return float("nan") if v is None else float(v)


def _matrix(rows: int, cols: int, data) -> np.ndarray:
    """Output matrices come column by column."""
    return np.array([_float(v) for v in data]).reshape(cols, rows).T.copy()


def _flat(m, shape_name: str) -> tuple[np.ndarray, list[float]]:
    a = np.atleast_2d(np.asarray(m, dtype=float))
    if a.ndim != 2:
        raise ValueError(f"{shape_name} must be a matrix")
    return a, [float(x) for x in a.reshape(-1)]


@dataclass(frozen=True)
class LyapunovCertificate:
    p: np.ndarray
    is_stable: bool
    min_eig_p: float
    min_decay_rate: float
    sdp_status: str
    sdp_iterations: int
    sdp_mu: float
    sdp_primal_residual: float
    sdp_dual_residual: float
    raw: str = field(repr=False)


@dataclass(frozen=True)
class StateFeedbackCertificate:
    k: np.ndarray  # m x n, u = K x
    p: np.ndarray
    is_stabilizable: bool
    min_eig_p: float
    min_decay_rate: float
    sdp_status: str
    sdp_iterations: int
    raw: str = field(repr=False)


@dataclass(frozen=True)
class HinfCertificate:
    p: np.ndarray
    gamma: float
    holds: bool
    sdp_status: str
    sdp_iterations: int
    raw: str = field(repr=False)


def _lyapunov(fn, a) -> LyapunovCertificate:
    a, flat = _flat(a, "A")
    raw = fn(json.dumps({"n": a.shape[0], "a": flat}))
    d = json.loads(raw)
    return LyapunovCertificate(_matrix(d["p_rows"], d["p_cols"], d["p_data"]), bool(d["is_stable"]),
                               _float(d["min_eig_p"]), _float(d["min_decay_rate"]), d["sdp_status"],
                               int(d["sdp_iterations"]), _float(d["sdp_mu"]), _float(d["sdp_primal_residual"]),
                               _float(d["sdp_dual_residual"]), raw)


def lyapunov_continuous(a) -> LyapunovCertificate:
    """P > 0 with AᵀP + PA < 0, certifying stability of dx/dt = A x."""
    return _lyapunov(_native.find_energy_function_continuous_json, a)


def lyapunov_discrete(a) -> LyapunovCertificate:
    """P > 0 with AᵀPA - P < 0, certifying stability of x+ = A x."""
    return _lyapunov(_native.find_energy_function_discrete_json, a)


def state_feedback(a, b) -> StateFeedbackCertificate:
    """A gain K with A + BK Hurwitz, and P certifying the closed loop."""
    a, fa = _flat(a, "A")
    b = np.asarray(b, dtype=float)
    if b.ndim == 1:
        b = b.reshape(-1, 1)
    raw = _native.state_feedback_continuous_json(json.dumps(
        {"n": a.shape[0], "m_input": b.shape[1], "a": fa, "b": [float(x) for x in b.reshape(-1)]}))
    d = json.loads(raw)
    return StateFeedbackCertificate(_matrix(d["k_rows"], d["k_cols"], d["k_data"]),
                                    _matrix(d["p_rows"], d["p_cols"], d["p_data"]), bool(d["is_stabilizable"]),
                                    _float(d["min_eig_p"]), _float(d["min_decay_rate"]), d["sdp_status"],
                                    int(d["sdp_iterations"]), raw)


def hinf_analysis(a, b, c, d, gamma: float) -> HinfCertificate:
    """Checks ||T_zw||_inf < gamma for dx/dt = Ax + Bw, z = Cx + Dw (bounded-real lemma)."""
    a = np.atleast_2d(np.asarray(a, dtype=float))
    b = np.asarray(b, dtype=float).reshape(a.shape[0], -1)
    c = np.asarray(c, dtype=float).reshape(-1, a.shape[0])
    d = np.asarray(d, dtype=float).reshape(c.shape[0], b.shape[1])
    doc = {"n": a.shape[0], "m_w": b.shape[1], "p_z": c.shape[0], "gamma": float(gamma)}
    for key, m in zip("abcd", (a, b, c, d)):
        doc[key] = [float(x) for x in m.reshape(-1)]
    raw = _native.hinf_analysis_json(json.dumps(doc))
    out = json.loads(raw)
    return HinfCertificate(_matrix(out["p_rows"], out["p_cols"], out["p_data"]), _float(out["gamma"]),
                           bool(out["holds"]), out["sdp_status"], int(out["sdp_iterations"]), raw)
