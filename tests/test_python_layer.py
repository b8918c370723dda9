"""The Python layer: conversions between problem forms, DIMACS, errors."""

import json

import numpy as np
import pytest
import scipy.sparse

import velmora_native as vn
from velmora_native import _native

QUBO_DICT = {(0, 1): -1.0, (1, 2): 2.0, (2, 2): -0.5, (0, 0): 0.25}


def all_bits(n):
    return [[(k >> i) & 1 for i in range(n)] for k in range(2 ** n)]


def test_dict_matrix_and_json_forms_agree():
    from_dict = vn.Qubo.from_dict(QUBO_DICT)
    dense = np.zeros((3, 3))
    for (i, j), c in QUBO_DICT.items():
        dense[i, j] = c
    forms = [from_dict, vn.Qubo.from_matrix(dense), vn.Qubo.from_matrix(scipy.sparse.csr_matrix(dense)),
             vn.Qubo.from_json(from_dict.to_json()), from_dict.to_json(), QUBO_DICT, dense]
    for bits in all_bits(3):
        expected = float(np.array(bits) @ dense @ np.array(bits))
        for form in forms:
            assert vn.energy(form, bits) == pytest.approx(expected, abs=1e-12)


def test_from_json_reads_both_record_forms():
    a = vn.Qubo.from_json('[3, [[0, 1, -1.0]], 0.5]')
    b = vn.Qubo.from_json('{"n": 3, "terms": [{"i": 0, "j": 1, "coeff": -1.0}], "offset": 0.5}')
    assert a == b


def test_matrix_must_be_square():
    with pytest.raises(ValueError, match="square"):
        vn.Qubo.from_matrix(np.zeros((2, 3)))


DIMACS = """c a small instance
c second comment
p cnf 4 3
1 -2 0
2 3
-4 0
-1 0
"""


def test_dimacs_round_trip():
    cnf = vn.parse_dimacs(DIMACS)
    assert cnf.n_vars == 4
    assert cnf.clauses == ((1, -2), (2, 3, -4), (-1,))
    assert cnf.comments == ("a small instance", "second comment")
    again = vn.parse_dimacs(vn.format_dimacs(cnf))
    assert again == cnf
    assert json.loads(cnf.to_json()) == {"n_vars": 4, "clauses": [[1, -2], [2, 3, -4], [-1]]}


@pytest.mark.parametrize(
    "text, message",
    [
        ("1 2 0\n", "before the 'p cnf' header"),
        ("p cnf 2 1\n1 3 0\n", "exceeds the 2 declared variables"),
        ("p cnf 2 2\n1 0\n", "declares 2 clauses but 1 were read"),
        ("p cnf x 1\n", "must be integers"),
        ("p cnf 2 1\n1 a 0\n", "'a' is not an integer literal"),
        ("c only\n", "missing 'p cnf' header"),
    ],
)
def test_dimacs_errors(text, message):
    with pytest.raises(ValueError, match=message):
        vn.parse_dimacs(text)


def test_errors_pass_through_with_their_words():
    with pytest.raises(ValueError) as info:
        vn.energy('{"terms": []}', [])
    assert str(info.value) == "Invalid QUBO JSON: missing field `n` at line 1 column 13"
    with pytest.raises(vn.InternalFault, match="bits length mismatch"):
        vn.energy(vn.Qubo(2), [1])
    assert issubclass(vn.BackendUnavailableError, RuntimeError)
    assert vn.InternalFault is _native.InternalFault


MAXCUT = vn.Qubo.from_json(open(__file__.replace("tests/test_python_layer.py", "demo/data/maxcut12.json")).read())


def test_samplers_return_dataclasses_that_match_the_raw_json():
    exact = vn.solve_exact(MAXCUT)
    assert exact.best_energy == -16.0 and exact.n_states_enumerated == 2 ** 12
    sa = vn.sample_sa(MAXCUT, num_reads=4, sweeps=200, seed=3)
    assert sa.best.energy == json.loads(sa.raw)["best"]["energy"]
    assert sa.best.bits.dtype == np.uint8 and sa.best.bits.shape == (12,)
    assert vn.energy(MAXCUT, sa.best.bits) == pytest.approx(sa.best.energy)
    assert sa.energies.shape == (4,)
    pt = vn.sample_pt(MAXCUT, num_replicas=4, sweeps=200, seed=3)
    assert pt.bits.shape == (4, 12) and pt.swap_acceptance.shape == (3,)
    assert pt.best_energy <= pt.energies.min()
    pa = vn.sample_pa(MAXCUT, population_size=32, num_beta_steps=8, seed=3)
    assert pa.ess.shape == (8,) and pa.ess[0] == 32
    sqa = vn.sample_sqa(MAXCUT, n_trotter=4, n_anneal_steps=20, n_sweeps_per_step=5, seed=3,
                        collect_diagnostics=True)
    assert sqa.final_trotter_states.shape == (4, 12)
    assert set(sqa.diagnostics) >= {"gamma_schedule", "mean_energy"}
    for result in (sa.best.energy, pt.best_energy, pa.best_energy, sqa.best_energy):
        assert result >= exact.best_energy


def test_same_seed_same_bytes_across_forms():
    dense = np.zeros((12, 12))
    for i, j, c in MAXCUT.terms:
        dense[i, j] += c
    a = vn.sample_sa(MAXCUT, num_reads=3, sweeps=50, seed=11)
    b = vn.sample_sa(MAXCUT.to_json(), num_reads=3, sweeps=50, seed=11, parallel=False)
    c = vn.sample_sa(dense, num_reads=3, sweeps=50, seed=11)
    assert a.raw == b.raw
    assert [s.energy for s in c.samples] == pytest.approx([s.energy for s in a.samples])


def test_linear_algebra_wrappers():
    rng = np.random.default_rng(0)
    m = rng.normal(size=(5, 5))
    spd = m @ m.T + 5 * np.eye(5)
    b = rng.normal(size=5)
    assert np.allclose(spd @ vn.cholesky_solve(spd, b), b)
    w, v = vn.eigh(spd)
    assert np.allclose(w, np.linalg.eigvalsh(spd))
    x = vn.continuous_lyapunov(spd, np.eye(5))
    assert np.allclose(spd @ x + x @ spd, np.eye(5))
    with pytest.raises(np.linalg.LinAlgError):
        vn.cholesky_solve(-spd, b)


def test_gpu_no_adapter_becomes_backend_unavailable(monkeypatch):
    from velmora_native import _errors

    error = _errors.translate_gpu_error(ValueError("GPU SA failed: no compatible GPU adapter found"))
    assert isinstance(error, vn.BackendUnavailableError)
    assert str(error) == "GPU SA failed: no compatible GPU adapter found"
    other = ValueError("Invalid GPU SA options JSON: missing field `seed` at line 1 column 2")
    assert _errors.translate_gpu_error(other) is other


def test_sat_from_clauses_and_dimacs_agree():
    clauses = [[1, 2], [-1, 2], [-2, 3], [-3, -1]]
    a = vn.solve_sat(clauses)
    b = vn.solve_sat(vn.format_dimacs(vn.Cnf.from_clauses(clauses)))
    assert a.raw == b.raw
    assert a.status == "Sat" and a.satisfiable is True
    model = set(a.model())
    assert all(any(l in model for l in c) for c in clauses)
    unsat = vn.solve_sat([[1], [-1]])
    assert unsat.status == "Unsat" and unsat.assignment.size == 0
    with pytest.raises(ValueError, match="var_decay"):
        vn.solve_sat(clauses, var_decay=0.0)


def test_quantum_monte_carlo_wrappers():
    ring = vn.chain_bonds(4)
    assert ring == [(0, 1), (1, 2), (2, 3), (3, 0)]
    h = vn.heisenberg_sse(4, ring, beta=2.0, n_thermalize=200, n_measure=500, seed=1)
    assert h.total_sweeps == 700 and h.energy == pytest.approx(4 * h.energy_per_spin)
    t = vn.tfim_sse(4, [(i, j, -1.0) for i, j in ring], beta=1.0, h=1.0, n_thermalize=200, n_measure=500, seed=1,
                    compute_correlations=True)
    assert t.spin_correlations.shape == (4, 4)
    with pytest.raises(ValueError, match="not bipartite"):
        vn.heisenberg_sse(3, vn.chain_bonds(3), beta=1.0)


def test_certificate_wrappers():
    a = np.array([[-1.0, 2.0], [0.0, -3.0]])
    c = vn.lyapunov_continuous(a)
    assert c.is_stable and np.all(np.linalg.eigvalsh(a.T @ c.p + c.p @ a) < 0)
    assert not vn.lyapunov_continuous(-a).is_stable
    d = vn.lyapunov_discrete(0.5 * a / 3)
    assert d.is_stable
    b = np.array([[0.0], [1.0]])
    unstable = np.array([[0.0, 1.0], [2.0, 1.0]])
    f = vn.state_feedback(unstable, b)
    assert f.k.shape == (1, 2) and f.is_stabilizable
    assert np.all(np.linalg.eigvals(unstable + b @ f.k).real < 0)
    hinf = vn.hinf_analysis(a, [[1.0], [1.0]], [[1.0, 0.0]], [[0.0]], gamma=5.0)
    assert hinf.holds and hinf.gamma == 5.0


def test_sos_wrappers():
    square = vn.Polynomial.from_dict(2, {(2, 0): 1.0, (1, 1): -2.0, (0, 2): 1.0})  # (x - y)^2
    r = vn.is_sos(square)
    assert r.is_sos and r.gram.shape == (len(r.basis), len(r.basis))
    assert not vn.is_sos(vn.Polynomial.from_dict(1, {(2,): -1.0})).is_sos
    f = [vn.Polynomial.from_dict(2, {(1, 0): -1.0}), vn.Polynomial.from_dict(2, {(0, 1): -1.0, (1, 0): 0.5})]
    lyap = vn.sos_lyapunov(f, lyapunov_degree=1, epsilon=1e-3)
    assert lyap.is_lyapunov and lyap.v.n_vars == 2
    assert lyap.v([0.3, -0.2]) > 0
    with pytest.raises(ValueError, match="exponent vector"):
        vn.Polynomial.from_dict(2, {(1,): 1.0})
