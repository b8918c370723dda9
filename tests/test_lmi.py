"""Control certificates, verified with independent linear algebra."""

import json

import numpy as np
import pytest
import scipy.linalg as sla

from velmora_native import _native as nat


def mat(doc, prefix):
    """A matrix of a result document (entries column by column)."""
    r, c = doc[prefix + "_rows"], doc[prefix + "_cols"]
    return np.array(doc[prefix + "_data"], dtype=float).reshape((r, c), order="F")


def continuous(a):
    a = np.atleast_2d(a)
    return json.loads(nat.find_energy_function_continuous_json(json.dumps({"n": a.shape[0], "a": a.ravel().tolist()})))


def discrete(a):
    a = np.atleast_2d(a)
    return json.loads(nat.find_energy_function_discrete_json(json.dumps({"n": a.shape[0], "a": a.ravel().tolist()})))


def feedback(a, b):
    n, m = b.shape
    doc = {"n": n, "m_input": m, "a": a.ravel().tolist(), "b": b.ravel().tolist()}
    return json.loads(nat.state_feedback_continuous_json(json.dumps(doc)))


def hinf(a, b, c, d, gamma):
    doc = {"n": a.shape[0], "m_w": b.shape[1], "p_z": c.shape[0], "a": a.ravel().tolist(), "b": b.ravel().tolist(),
           "c": c.ravel().tolist(), "d": d.ravel().tolist(), "gamma": gamma}
    return json.loads(nat.hinf_analysis_json(json.dumps(doc)))


def random_hurwitz(rng, n):
    a = rng.standard_normal((n, n)) / np.sqrt(n)
    return a - (np.linalg.eigvals(a).real.max() + rng.uniform(0.1, 1.0)) * np.eye(n)


def random_schur(rng, n):
    a = rng.standard_normal((n, n))
    return a * rng.uniform(0.3, 0.95) / np.abs(np.linalg.eigvals(a)).max()


def max_eig(m):
    return np.linalg.eigvalsh((m + m.T) / 2).max()


# ---- Lyapunov energy functions ----------------------------------------------


@pytest.mark.parametrize("n", [1, 2, 3, 5, 8])
def test_continuous_certificate_holds_for_hurwitz(n):
    rng = np.random.default_rng(100 + n)
    for _ in range(3):
        a = random_hurwitz(rng, n)
        doc = continuous(a)
        assert doc["is_stable"] and doc["sdp_status"] == "Optimal"
        p = mat(doc, "p")
        assert np.linalg.eigvalsh(p).min() > 0
        assert max_eig(a.T @ p + p @ a) < 0
        assert doc["min_eig_p"] == pytest.approx(np.linalg.eigvalsh(p).min(), rel=1e-9)


@pytest.mark.parametrize("n", [1, 2, 3, 5, 8])
def test_discrete_certificate_holds_for_schur_stable(n):
    rng = np.random.default_rng(200 + n)
    for _ in range(3):
        a = random_schur(rng, n)
        doc = discrete(a)
        assert doc["is_stable"] and doc["sdp_status"] == "Optimal"
        p = mat(doc, "p")
        assert np.linalg.eigvalsh(p).min() > 0
        assert max_eig(a.T @ p @ a - p) < 0


@pytest.mark.parametrize("n", [1, 2, 4, 6])
def test_unstable_plants_get_false(n):
    rng = np.random.default_rng(300 + n)
    a = random_hurwitz(rng, n)
    a_unstable = a + (0.2 - np.linalg.eigvals(a).real.max()) * np.eye(n)
    assert not continuous(a_unstable)["is_stable"]
    s = random_schur(rng, n)
    assert not discrete(s * 1.2 / np.abs(np.linalg.eigvals(s)).max())["is_stable"]


def test_known_examples():
    doc = continuous(np.array([[-1.0]]))
    assert doc["is_stable"] and doc["sdp_status"] == "Optimal"
    # Q = −(AᵀP + PA) = 2P for A = −1
    assert doc["min_decay_rate"] == pytest.approx(2 * doc["p_data"][0], rel=1e-6)
    assert not continuous(np.array([[1.0]]))["is_stable"]
    doc = discrete(np.diag([0.5, 0.5]))
    p = mat(doc, "p")
    assert doc["is_stable"] and abs(p[0, 1]) < 1e-8 * abs(p[0, 0])
    assert not discrete(np.diag([2.0, 0.5]))["is_stable"]
    assert list(doc) == ["p_rows", "p_cols", "p_data", "is_stable", "min_eig_p", "min_decay_rate", "sdp_status",
                         "sdp_iterations", "sdp_mu", "sdp_primal_residual", "sdp_dual_residual"]


@pytest.mark.parametrize("fn", [nat.find_energy_function_continuous_json, nat.find_energy_function_discrete_json])
def test_plant_document_messages(fn):
    with pytest.raises(ValueError, match=r"^A has 3 entries but n = 2 requires 4$"):
        fn('{"n": 2, "a": [1, 2, 3]}')
    with pytest.raises(ValueError, match=r"^Invalid input JSON: missing field `a` at line 1 column"):
        fn('{"n": 2}')
    assert json.loads(fn('[1, [-0.5]]'))["is_stable"]  # array form


# ---- n = 0 is refused everywhere ---------------------------------------------

EMPTY = "the state dimension n must be at least 1"


def test_empty_state_refused_by_all_four():
    for fn in (nat.find_energy_function_continuous_json, nat.find_energy_function_discrete_json):
        with pytest.raises(ValueError, match=f"^{EMPTY}$"):
            fn('{"n": 0, "a": []}')
    with pytest.raises(ValueError, match=f"^{EMPTY}$"):
        nat.state_feedback_continuous_json('{"n": 0, "m_input": 1, "a": [], "b": []}')
    with pytest.raises(ValueError, match=f"^{EMPTY}$"):
        nat.hinf_analysis_json('{"n": 0, "m_w": 1, "p_z": 1, "a": [], "b": [], "c": [], "d": [0], "gamma": 1}')


# ---- state feedback -----------------------------------------------------------


@pytest.mark.parametrize("n,m", [(1, 1), (1, 2), (2, 1), (2, 2), (3, 3), (3, 5), (4, 2), (5, 5)])
def test_feedback_stabilises_random_controllable_pairs(n, m):
    rng = np.random.default_rng(10 * n + m)
    for _ in range(3):
        a = rng.standard_normal((n, n))
        a += (1.0 - np.linalg.eigvals(a).real.max()) * np.eye(n)  # unstable: rightmost eigenvalue at +1
        b = rng.standard_normal((n, m))
        ctrb = np.hstack([np.linalg.matrix_power(a, k) @ b for k in range(n)])
        assert np.linalg.matrix_rank(ctrb) == n
        doc = feedback(a, b)
        assert doc["is_stabilizable"] and doc["sdp_status"] == "Optimal"
        k = mat(doc, "k")
        assert k.shape == (m, n)
        assert np.linalg.eigvals(a + b @ k).real.max() < 0
        p = mat(doc, "p")
        assert max_eig((a + b @ k).T @ p + p @ (a + b @ k)) < 0


def test_feedback_examples_and_layout():
    doc = feedback(np.array([[1.0]]), np.array([[1.0]]))
    assert doc["is_stabilizable"] and doc["sdp_status"] == "Optimal" and doc["k_data"][0] < -1
    doc = json.loads(nat.state_feedback_continuous_json('{"n": 1, "m_input": 0, "a": [-1], "b": []}'))
    assert doc["is_stabilizable"] and (doc["k_rows"], doc["k_cols"], doc["k_data"]) == (0, 1, [])
    assert not json.loads(nat.state_feedback_continuous_json('{"n": 1, "m_input": 0, "a": [1], "b": []}'))[
        "is_stabilizable"]
    doc = feedback(np.array([[1.0, 2.0], [0.5, -1.0]]), np.array([[1.0], [0.0]]))
    assert (doc["k_rows"], doc["k_cols"]) == (1, 2)
    assert list(doc) == ["k_rows", "k_cols", "k_data", "p_rows", "p_cols", "p_data", "is_stabilizable", "min_eig_p",
                         "min_decay_rate", "sdp_status", "sdp_iterations"]


def test_zero_input_column_gets_zero_gains():
    a = np.array([[0.5, 1.0], [0.0, 0.3]])
    b = np.array([[0.0, 0.0], [0.0, 1.0]])
    doc = feedback(a, b)
    k = mat(doc, "k")
    assert doc["is_stabilizable"]
    assert np.all(k[0] == 0.0)
    assert np.linalg.eigvals(a + b @ k).real.max() < 0


def test_feedback_messages():
    with pytest.raises(ValueError, match=r"^A dimension mismatch$"):
        nat.state_feedback_continuous_json('{"n": 2, "m_input": 1, "a": [1], "b": [1]}')
    with pytest.raises(ValueError, match=r"^B dimension mismatch$"):
        nat.state_feedback_continuous_json('{"n": 1, "m_input": 2, "a": [1], "b": [1]}')
    with pytest.raises(ValueError, match=r"^Invalid input JSON: "):
        nat.state_feedback_continuous_json('{"n": 1, "a": [1], "b": [1]}')


# ---- H∞ analysis -------------------------------------------------------------


def hinf_norm(a, b, c, d, rel=1e-6):
    """‖C(sI − A)⁻¹B + D‖∞ of a Hurwitz A, by bisection on γ: γ exceeds the norm
    exactly when the Hamiltonian matrix has no eigenvalue on the imaginary axis."""

    def above(g):
        r = g * g * np.eye(d.shape[1]) - d.T @ d
        if np.linalg.eigvalsh(r).min() <= 0:
            return False
        ri = np.linalg.inv(r)
        e = a + b @ ri @ d.T @ c
        h = np.block([[e, b @ ri @ b.T], [-c.T @ (np.eye(c.shape[0]) + d @ ri @ d.T) @ c, -e.T]])
        return np.abs(np.linalg.eigvals(h).real).min() > 1e-9 * max(1.0, np.abs(h).max())

    lo = np.linalg.norm(d, 2) if d.size else 0.0
    hi = max(1.0, 2 * lo)
    while not above(hi):
        hi *= 2
    while hi - lo > rel * hi:
        mid = (lo + hi) / 2
        lo, hi = (lo, mid) if above(mid) else (mid, hi)
    return hi


def test_hinf_norm_oracle_against_frequency_sweep():
    rng = np.random.default_rng(5)
    a, b, c, d = random_hurwitz(rng, 3), rng.standard_normal((3, 2)), rng.standard_normal((2, 3)), 0.1 * rng.standard_normal((2, 2))
    sweep = max(np.linalg.norm(c @ np.linalg.solve(1j * w * np.eye(3) - a, b) + d, 2) for w in np.linspace(0, 50, 20001))
    assert sweep <= hinf_norm(a, b, c, d) * (1 + 1e-6)
    assert sweep >= hinf_norm(a, b, c, d) * 0.99


@pytest.mark.parametrize("n,m,p", [(1, 1, 1), (2, 1, 1), (3, 2, 2), (4, 2, 1), (6, 1, 2)])
def test_hinf_verdict_brackets_the_true_norm(n, m, p):
    rng = np.random.default_rng(1000 + 7 * n + m + p)
    for _ in range(3):
        a = random_hurwitz(rng, n)
        b, c = rng.standard_normal((n, m)), rng.standard_normal((p, n))
        d = 0.1 * rng.standard_normal((p, m))
        # scale the output to a norm near 1: the fixed margin ε = 0.001 of the
        # program is then small beside γ²
        scale = hinf_norm(a, b, c, d, rel=1e-3)
        c, d = c / scale, d / scale
        norm = hinf_norm(a, b, c, d)
        above = hinf(a, b, c, d, 1.15 * norm)
        assert above["holds"] and above["sdp_status"] == "Optimal", norm
        below = hinf(a, b, c, d, 0.9 * norm)
        assert not below["holds"], norm
        p_mat = mat(above, "p")
        assert np.linalg.eigvalsh(p_mat).min() > 0


def test_hinf_examples_and_messages():
    one = np.array([[1.0]])
    assert hinf(-one, one, one, np.zeros((1, 1)), 2.0)["holds"]
    assert not hinf(-one, one, one, np.zeros((1, 1)), 0.5)["holds"]
    doc = hinf(-one, one, one, np.zeros((1, 1)), 2.0)
    assert list(doc) == ["p_rows", "p_cols", "p_data", "gamma", "holds", "sdp_status", "sdp_iterations"]
    with pytest.raises(ValueError, match=r"^gamma must be strictly positive$"):
        hinf(-one, one, one, np.zeros((1, 1)), 0.0)
    with pytest.raises(ValueError, match=r"^matrix dimension mismatch$"):
        nat.hinf_analysis_json('{"n": 1, "m_w": 1, "p_z": 1, "a": [-1], "b": [1], "c": [1, 2], "d": [0], "gamma": 1}')


def test_keyword_and_type_errors():
    doc = '{"n": 1, "a": [-1]}'
    assert nat.find_energy_function_continuous_json(input_json=doc) == nat.find_energy_function_continuous_json(doc)
    with pytest.raises(TypeError, match="argument 'input_json'"):
        nat.hinf_analysis_json(5)
