"""Dense symmetric linear algebra on NumPy arrays."""

from __future__ import annotations

import numpy as np

from . import _native

__all__ = ["cholesky_solve", "eigh", "continuous_lyapunov"]


def cholesky_solve(a: np.ndarray, b: np.ndarray) -> np.ndarray:
    """x with a·x = b for symmetric positive definite a (numpy.linalg.LinAlgError otherwise)."""
    return _native.thermo_cholesky_solve(np.asarray(a, dtype=float), np.asarray(b, dtype=float))


def eigh(a: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """Eigenvalues ascending and eigenvectors (columns) of a symmetric matrix."""
    return _native.thermo_eigh(np.asarray(a, dtype=float))


def continuous_lyapunov(a: np.ndarray, q: np.ndarray) -> np.ndarray:
    """x with a·x + x·a = q for symmetric a."""
    return _native.thermo_continuous_lyapunov(np.asarray(a, dtype=float), np.asarray(q, dtype=float))
