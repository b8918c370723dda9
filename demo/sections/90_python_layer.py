"""The package's Python layer: one call per family, results as dataclasses."""

import numpy as np

import velmora_native as vn

TITLE = "The Python layer: every family in one table"


def run(data):
    maxcut = vn.Qubo.from_json((data / "maxcut12.json").read_text())
    queens = vn.read_dimacs(data / "queens4.cnf")
    sat = vn.solve_sat(queens)
    board = np.array(sat.assignment, dtype=int).reshape(4, 4)
    ring = vn.chain_bonds(6)
    a = np.array([[0.0, 1.0], [-2.0, -0.5]])
    rows = [
        ("QUBO", "solve_exact(maxcut)", f"optimum {vn.solve_exact(maxcut).best_energy:g}"),
        ("QUBO", "sample_sa(maxcut, seed=1)", f"best {vn.sample_sa(maxcut, num_reads=8, sweeps=300, seed=1).best.energy:g}"),
        ("QUBO", "sample_pt(maxcut, seed=1)", f"best {vn.sample_pt(maxcut, num_replicas=6, sweeps=300, seed=1).best_energy:g}"),
        ("QUBO", "sample_pa(maxcut, seed=1)", f"best {vn.sample_pa(maxcut, population_size=64, num_beta_steps=16, seed=1).best_energy:g}"),
        ("QUBO", "sample_sqa(maxcut, seed=1)", f"best {vn.sample_sqa(maxcut, n_trotter=8, n_anneal_steps=40, seed=1).best_energy:g}"),
        ("SAT", "solve_sat(queens4.cnf)", f"{sat.status}: queens at {[int(np.argmax(r)) for r in board]}"),
        ("QMC", "heisenberg_sse(ring of 6, beta=2)",
         f"E/N {vn.heisenberg_sse(6, ring, beta=2.0, n_measure=4000, seed=1).energy_per_spin:.4f}"),
        ("QMC", "tfim_sse(ring of 6, J=-1, h=1, beta=2)",
         f"E/N {vn.tfim_sse(6, [(i, j, -1.0) for i, j in ring], beta=2.0, h=1.0, n_measure=4000, seed=1).energy_per_spin:.4f}"),
        ("control", "lyapunov_continuous(A)", f"stable {vn.lyapunov_continuous(a).is_stable}"),
        ("control", "state_feedback(-A, B)",
         f"stabilizable {vn.state_feedback(-a, [[0.0], [1.0]]).is_stabilizable}"),
        ("SOS", "is_sos(x^4 - 2x^2y + y^2)",
         f"{vn.is_sos(vn.Polynomial.from_dict(2, {(4, 0): 1.0, (2, 1): -2.0, (0, 2): 1.0})).is_sos}"),
        ("linalg", "eigh([[2, 1], [1, 2]])", f"{vn.eigh(np.array([[2.0, 1.0], [1.0, 2.0]]))[0]}"),
    ]
    width = max(len(r[1]) for r in rows)
    print(f"  {'family':<8} {'call':<{width}}  result")
    for family, call, result in rows:
        print(f"  {family:<8} {call:<{width}}  {result}")
