"""A harmonic chain in a heat bath: static load, normal modes and the stationary covariance."""

import numpy as np

from velmora_native import _native

TITLE = "Thermo linear algebra: a harmonic chain in a heat bath"


def stiffness(n):
    """Nearest-neighbour springs with both ends held: the tridiagonal (2, -1) matrix."""
    return 2.0 * np.eye(n) - np.eye(n, k=1) - np.eye(n, k=-1)


def run(data):
    n, temperature = 40, 0.5
    k = stiffness(n)

    # Static displacement under a unit load on the middle bead.
    load = np.zeros(n)
    load[n // 2] = 1.0
    x = _native.thermo_cholesky_solve(k, load)
    print(f"  static load on bead {n // 2}: largest displacement {x.max():.4f} at bead {int(x.argmax())}"
          f", residual {np.abs(k @ x - load).max():.1e}")

    # Normal modes: the eigenvalues are 2 - 2 cos(j pi / (n + 1)).
    w, v = _native.thermo_eigh(k)
    exact = 2 - 2 * np.cos(np.arange(1, n + 1) * np.pi / (n + 1))
    print(f"  lowest mode frequencies  {', '.join(f'{np.sqrt(s):.4f}' for s in w[:4])}"
          f"   (max error vs closed form {np.abs(w - exact).max():.1e})")
    print(f"  slowest mode has no node: all amplitudes of one sign = {bool(np.all(v[:, 0] > 0) or np.all(v[:, 0] < 0))}")

    # Overdamped Langevin dynamics dx = -K x dt + sqrt(2T) dW: the stationary
    # covariance C solves K C + C K = 2T I, and equipartition says C = T K^-1.
    c = _native.thermo_continuous_lyapunov(k, 2 * temperature * np.eye(n))
    equipartition = temperature * _native.thermo_cholesky_solve(k, np.eye(n))
    print(f"  stationary variance of the middle bead {c[n // 2, n // 2]:.4f}"
          f"   (T K^-1 gives {equipartition[n // 2, n // 2]:.4f}, max difference {np.abs(c - equipartition).max():.1e})")

    # A bead tied to an inverted spring makes the chain unstable: no Cholesky factor.
    unstable = k.copy()
    unstable[n // 2, n // 2] = -3.0
    try:
        _native.thermo_cholesky_solve(unstable, load)
    except np.linalg.LinAlgError as error:
        print(f"  unstable chain: numpy.linalg.LinAlgError: {error}")
