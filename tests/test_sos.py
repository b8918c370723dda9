"""Sum-of-squares test and SOS Lyapunov functions through the module."""

import itertools
import json
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

from velmora_native import _native

MOTZKIN = {"n_vars": 2, "terms": [[[4, 2], 1], [[2, 4], 1], [[2, 2], -3], [[0, 0], 1]]}


def sos(doc):
    return json.loads(_native.is_polynomial_sos_json(json.dumps(doc)))


def lyapunov(f, degree=1, epsilon=0.01):
    doc = {"f": f, "lyapunov_degree": degree, "epsilon": epsilon}
    return json.loads(_native.sos_lyapunov_json(json.dumps(doc)))


def basis(n, d):
    """Monomials of degree 0 … d, each degree in lexicographic order."""
    return [list(e) for k in range(d + 1) for e in sorted(itertools.product(range(k + 1), repeat=n)) if sum(e) == k]


def poly_mul(a, b):
    out = {}
    for (ea, ca), (eb, cb) in itertools.product(a.items(), b.items()):
        e = tuple(x + y for x, y in zip(ea, eb))
        out[e] = out.get(e, 0.0) + ca * cb
    return out


def as_doc(n, coeffs):
    return {"n_vars": n, "terms": [[list(e), c] for e, c in coeffs.items()]}


def evaluate(terms, x):
    return sum(c * np.prod([xi**k for xi, k in zip(x, e)]) for e, c in terms)


# ---- is_polynomial_sos_json ------------------------------------------------


def test_odd_degree_is_answered_without_a_program():
    out = _native.is_polynomial_sos_json(json.dumps({"n_vars": 1, "terms": [[[3], 1.0]]}))
    assert out == (
        '{"is_sos":false,"min_eig_gram":0.0,"gram_rows":0,"gram_cols":0,'
        '"gram_data":[],"basis":[],"sdp_status":"Optimal"}'
    )


def test_degree_four_in_two_variables_uses_the_lexicographic_basis():
    r = sos({"n_vars": 2, "terms": [[[4, 0], 1], [[0, 4], 1], [[0, 0], 1]]})
    assert list(r) == ["is_sos", "min_eig_gram", "gram_rows", "gram_cols", "gram_data", "basis", "sdp_status"]
    assert r["basis"] == [[0, 0], [0, 1], [1, 0], [0, 2], [1, 1], [2, 0]]
    assert (r["gram_rows"], r["gram_cols"], len(r["gram_data"])) == (6, 6, 36)
    assert r["is_sos"] and r["sdp_status"] == "Optimal"


@pytest.mark.parametrize("n,half", [(1, 2), (2, 1), (2, 2), (3, 1), (3, 2)])
def test_random_sums_of_squares_are_recognised(n, half):
    rng = np.random.default_rng(100 * n + half)
    z = [tuple(e) for e in basis(n, half)]
    p = {}
    for _ in range(3):
        q = {e: rng.uniform(-1, 1) for e in z}
        for e, c in poly_mul(q, q).items():
            p[e] = p.get(e, 0.0) + c
    r = sos(as_doc(n, p))
    assert r["is_sos"], r["sdp_status"]
    assert r["min_eig_gram"] >= -1e-7
    assert r["basis"] == basis(n, half)
    b = len(z)
    gram = np.array(r["gram_data"]).reshape((b, b), order="F")
    assert np.allclose(gram, gram.T)
    # zᵀ·X·z reproduces every coefficient, absent ones as zero.
    got = {}
    for i, j in itertools.product(range(b), repeat=2):
        e = tuple(x + y for x, y in zip(z[i], z[j]))
        got[e] = got.get(e, 0.0) + gram[i, j]
    for e, c in got.items():
        assert c == pytest.approx(p.get(e, 0.0), abs=1e-6)


@pytest.mark.parametrize(
    "doc",
    [
        MOTZKIN,
        {"n_vars": 1, "terms": [[[2], -1]]},
        {"n_vars": 2, "terms": [[[0, 0], -2]]},
        {"n_vars": 1, "terms": [[[4], 1], [[0], -1]]},
        {"n_vars": 2, "terms": [[[2, 0], 1], [[0, 2], 1], [[1, 1], 3]]},
    ],
    ids=["motzkin", "-x^2", "-2", "x^4-1", "indefinite form"],
)
def test_non_sums_of_squares_are_refused(doc):
    assert not sos(doc)["is_sos"]


def test_constants_and_the_zero_polynomial():
    zero = sos({"n_vars": 3, "terms": []})
    assert zero["basis"] == [[0, 0, 0]] and zero["gram_rows"] == 1 and zero["is_sos"]
    c = sos({"n_vars": 0, "terms": [[[], 2.5]]})
    assert c["basis"] == [[]] and c["gram_data"][0] == pytest.approx(2.5)


def test_motzkin_refusal_is_the_cone_s():
    # (x² + y² + 1)·Motzkin is a sum of squares.
    m = {tuple(e): c for e, c in MOTZKIN["terms"]}
    assert sos(as_doc(2, poly_mul(m, {(2, 0): 1.0, (0, 2): 1.0, (0, 0): 1.0})))["is_sos"]


@pytest.mark.parametrize(
    "text,message",
    [
        ("", "Invalid JSON: EOF while parsing a value at line 1 column 0"),
        ('{"n_vars": 1, "terms": []} x', "Invalid JSON: trailing characters at line 1 column 28"),
        ('{"n_vars": 1.0, "terms": []}', "polynomial.n_vars missing"),
        ('{"n_vars": -1, "terms": []}', "polynomial.n_vars missing"),
        ('{"n_vars": 1}', "polynomial.terms missing or not array"),
        ('{"n_vars": 1, "terms": [3]}', "term must be [deg_vec, coef]"),
        ('{"n_vars": 1, "terms": [[[1], 1, 1]]}', "term must have two elements"),
        ('{"n_vars": 1, "terms": [[1, 1]]}', "deg_vec missing"),
        ('{"n_vars": 1, "terms": [[[-1], 1]]}', "deg entry must be a u64"),
        ('{"n_vars": 1, "terms": [[[1.5], 1]]}', "deg entry must be a u64"),
        ('{"n_vars": 2, "terms": [[[1], 1]]}', "deg vector has 1 entries, expected 2"),
        ('{"n_vars": 1, "terms": [[[1], "1"]]}', "coef must be a number"),
    ],
)
def test_sos_document_messages(text, message):
    with pytest.raises(ValueError) as err:
        _native.is_polynomial_sos_json(text)
    assert str(err.value) == message


def test_sos_arguments():
    with pytest.raises(TypeError, match=r"argument 'input_json': 'int' object cannot be converted to 'str'"):
        _native.is_polynomial_sos_json(3)
    with pytest.raises(TypeError, match=r"missing 1 required positional argument: 'input_json'"):
        _native.is_polynomial_sos_json()
    doc = json.dumps(MOTZKIN)
    assert _native.is_polynomial_sos_json(input_json=doc) == _native.is_polynomial_sos_json(doc)


def test_calls_from_threads_agree():
    q = {(1, 0): 1.0, (0, 1): -2.0, (0, 0): 0.5}
    doc = json.dumps(as_doc(2, poly_mul(q, q)))
    first = _native.is_polynomial_sos_json(doc)
    with ThreadPoolExecutor(4) as pool:
        assert set(pool.map(_native.is_polynomial_sos_json, [doc] * 8)) == {first}


# ---- sos_lyapunov_json -----------------------------------------------------


def field(n, *components):
    return [{"n_vars": n, "terms": [[list(e), c] for e, c in comp]} for comp in components]


def derivative_along(terms, f, x):
    """V̇(x) = ∇V(x)·f(x) from V's terms and f's documents."""
    grad = np.zeros(len(x))
    for e, c in terms:
        for k, ek in enumerate(e):
            if ek:
                d = list(e)
                d[k] -= 1
                grad[k] += c * ek * evaluate([(d, 1.0)], x)
    fx = [evaluate([(e, c) for e, c in comp["terms"]], x) for comp in f]
    return float(grad @ np.array(fx))


def assert_lyapunov_by_sampling(r, f):
    rng = np.random.default_rng(5)
    terms = [(e, c) for e, c in r["v_poly_terms"]]
    for scale in (1e-2, 1.0, 5.0):
        for x in scale * rng.standard_normal((100, len(f))):
            assert evaluate(terms, x) > 0
            assert derivative_along(terms, f, x) < 0


LINEAR = field(2, [((1, 0), -1.0), ((0, 1), 2.0)], [((1, 0), -3.0), ((0, 1), -1.0)])
NONLINEAR = field(2, [((1, 0), -1.0), ((0, 2), -2.0)], [((0, 1), -1.0), ((1, 1), 1.0), ((0, 3), -1.0)])


def test_scalar_linear_system():
    r = lyapunov(field(1, [((1,), -1.0)]), 1, 0.25)
    assert list(r) == [
        "is_lyapunov", "min_eig_p", "min_eig_dvdt_gram", "v_poly_n_vars", "v_poly_terms",
        "p_gram_rows", "p_gram_cols", "p_gram_data", "dvdt_gram_rows", "dvdt_gram_cols",
        "dvdt_gram_data", "sdp_status", "sdp_iterations",
    ]  # fmt: skip
    assert r["is_lyapunov"] and r["sdp_status"] == "Optimal" and r["sdp_iterations"] >= 1
    assert (r["p_gram_rows"], r["dvdt_gram_rows"], r["v_poly_n_vars"]) == (1, 1, 1)
    p, q = r["p_gram_data"][0], r["dvdt_gram_data"][0]
    assert r["v_poly_terms"] == [[[2], p]]
    assert 2 * p == pytest.approx(q + 0.25, abs=1e-7)


@pytest.mark.parametrize("f", [LINEAR, NONLINEAR], ids=["linear", "nonlinear"])
@pytest.mark.parametrize("degree", [1, 2])
def test_lyapunov_functions_checked_by_sampling(f, degree):
    r = lyapunov(f, degree, 0.01)
    assert r["is_lyapunov"], (r["sdp_status"], r["min_eig_p"], r["min_eig_dvdt_gram"])
    nz = 2 if degree == 1 else 5
    assert (r["p_gram_rows"], r["p_gram_cols"], len(r["p_gram_data"])) == (nz, nz, nz * nz)
    assert r["min_eig_p"] > 0.005
    assert all(abs(c) >= 1e-12 for _, c in r["v_poly_terms"])
    assert [e for e, _ in r["v_poly_terms"]] == sorted(e for e, _ in r["v_poly_terms"])
    assert_lyapunov_by_sampling(r, f)


def test_zero_and_unstable_fields_are_refused():
    assert not lyapunov(field(2, [], []))["is_lyapunov"]
    assert not lyapunov(field(2, [((1, 0), 1.0)], [((0, 1), -1.0)]))["is_lyapunov"]


@pytest.mark.parametrize(
    "doc,message",
    [
        ("[", "Invalid JSON: EOF while parsing a list at line 1 column 1"),
        ({"f": 1}, "f must be an array of polynomials"),
        ([], "f must be an array of polynomials"),
        ({"f": [{"n_vars": 1, "terms": []}, {"n_vars": 1}], "epsilon": "x"}, "polynomial.terms missing or not array"),
        ({"f": [], "epsilon": "x"}, "lyapunov_degree missing"),
        ({"f": [], "lyapunov_degree": -1}, "lyapunov_degree missing"),
        ({"f": [], "lyapunov_degree": 1.0}, "lyapunov_degree missing"),
        ({"f": [], "lyapunov_degree": 1}, "epsilon missing"),
        ({"f": [], "lyapunov_degree": 1, "epsilon": None}, "epsilon missing"),
        ({"f": [], "lyapunov_degree": 0, "epsilon": 0}, "f must have at least one component"),
        ({"f": field(1, []), "lyapunov_degree": 0, "epsilon": 0}, "epsilon must be strictly positive"),
        ({"f": field(1, []), "lyapunov_degree": 0, "epsilon": 1}, "lyapunov_degree must be >= 1"),
        (
            {"f": field(2, []) + field(3, []), "lyapunov_degree": 1, "epsilon": 1},
            "f[1].n_vars = 3 doesn't match expected 2",
        ),
    ],
)
def test_lyapunov_messages(doc, message):
    text = doc if isinstance(doc, str) else json.dumps(doc)
    with pytest.raises(ValueError) as err:
        _native.sos_lyapunov_json(text)
    assert str(err.value) == message


@pytest.mark.parametrize(
    "call,doc",
    [
        (_native.is_polynomial_sos_json, {"n_vars": 1, "terms": [[[4000000000], 1]]}),
        (_native.is_polynomial_sos_json, {"n_vars": 30, "terms": [[[2] * 30, 1]]}),
        (_native.sos_lyapunov_json, {"f": [{"n_vars": 1, "terms": [[[1], -1]]}], "lyapunov_degree": 4000000000, "epsilon": 1}),
    ],
)
def test_programs_beyond_memory_raise_memory_error(call, doc):
    with pytest.raises(MemoryError):
        call(json.dumps(doc))
