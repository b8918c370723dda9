"""Quantum Monte Carlo by series expansion: a Heisenberg ring and a transverse-field Ising chain."""

import functools
import json

import numpy as np

from velmora_native import _native

TITLE = "Quantum Monte Carlo: Heisenberg ring and transverse-field Ising chain"

X = np.array([[0.0, 1.0], [1.0, 0.0]])
Y_IMAG = np.array([[0.0, -1.0], [1.0, 0.0]])  # σy = i·Y_IMAG
Z = np.diag([1.0, -1.0])


def on_site(op, site, n):
    return functools.reduce(np.kron, [op if k == site else np.eye(2) for k in range(n)], np.eye(1))


def thermal_energy_per_spin(H, beta, n):
    w = np.linalg.eigvalsh(H)
    p = np.exp(-beta * (w - w.min()))
    return float(p @ w / p.sum()) / n


def heisenberg_exact(n, beta):
    s = [[on_site(op, k, n) / 2 for k in range(n)] for op in (X, Y_IMAG, Z)]
    H = sum(s[0][k] @ s[0][(k + 1) % n] - s[1][k] @ s[1][(k + 1) % n] + s[2][k] @ s[2][(k + 1) % n]
            for k in range(n))
    return thermal_energy_per_spin(H, beta, n)


def tfim_exact(n, J, h, beta):
    H = sum(2 * J * on_site(Z, k, n) @ on_site(Z, k + 1, n) for k in range(n - 1))
    H = H - h * sum(on_site(X, k, n) for k in range(n))
    return thermal_energy_per_spin(H, beta, n)


SEEDS = (11, 12, 13, 14)


def row(n, beta, results, exact):
    """Mean over independent runs, with the standard error from their spread."""
    e = np.array([r["energy_per_spin"] for r in results])
    beside = f"exact {exact:9.5f}" if exact is not None else "(no exact value at this size)"
    print(f"  N = {n:3d}  beta = {beta:4.1f}  energy per spin {e.mean():9.5f} +- {e.std(ddof=1) / np.sqrt(len(e)):.5f}"
          f"   {beside}   <n> = {results[0]['mean_n']:7.1f}")


def run(data):
    beta = 4.0
    print("Heisenberg antiferromagnet on a ring, H = sum S_i.S_(i+1):")
    for n in (4, 8, 32):
        doc = {"n_sites": n, "bonds": [[k, (k + 1) % n] for k in range(n)]}
        results = [
            json.loads(_native.solve_heisenberg_sse_json(json.dumps(doc), json.dumps(
                {"beta": beta, "n_thermalize": 2000, "n_measure": 25000, "initial_cutoff": 16, "seed": seed})))
            for seed in SEEDS
        ]
        row(n, beta, results, heisenberg_exact(n, beta) if n <= 8 else None)

    J, h, beta = -0.5, 1.0, 2.0
    print(f"Transverse-field Ising open chain, H = 2J sum Z_i Z_(i+1) - h sum X_i with J = {J}, h = {h}:")
    for n in (4, 8, 32):
        doc = {"n_sites": n, "bonds": [[k, k + 1, J] for k in range(n - 1)]}
        results = [
            json.loads(_native.solve_tfim_sse_json(json.dumps(doc), json.dumps(
                {"beta": beta, "h": h, "n_thermalize": 2000, "n_measure": 25000, "initial_cutoff": 16, "seed": seed,
                 "use_quantum_cluster": True})))
            for seed in SEEDS
        ]
        row(n, beta, results, tfim_exact(n, J, h, beta) if n <= 8 else None)
