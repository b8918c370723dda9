"""Dense symmetric linear algebra on NumPy arrays, checked against NumPy and SciPy."""

import threading

import numpy as np
import pytest
import scipy.linalg

from velmora_native import _native

NOT_PD = "matrix is not positive definite (Cholesky failed)"


def rng(seed):
    return np.random.default_rng(seed)


def spd(n, seed):
    m = rng(seed).standard_normal((n, n))
    return m @ m.T + n * np.eye(n)


def symmetric(n, seed):
    m = rng(seed).standard_normal((n, n))
    return (m + m.T) / 2


def stable_symmetric(n, seed):
    return symmetric(n, seed) - 3 * np.sqrt(n) * np.eye(n)


def layouts(a):
    """The same values as C order, Fortran order, a strided view and a reversed view."""
    n, m = a.shape
    big = np.zeros((2 * n, 3 * m))
    big[::2, ::3] = a
    rev = np.ascontiguousarray(a[::-1, ::-1])[::-1, ::-1]
    return {"C": np.ascontiguousarray(a), "F": np.asfortranarray(a), "strided": big[::2, ::3], "reversed": rev}


def assert_fresh_c_array(x, shape):
    assert type(x) is np.ndarray and x.dtype == np.float64 and x.shape == shape
    assert x.flags.c_contiguous and x.flags.writeable and x.flags.owndata
    if x.size:  # NumPy gives empty arrays zero strides
        assert x.strides == tuple(8 * s for s in shape[1:]) + (8,)


# ---------------------------------------------------------------- results


@pytest.mark.parametrize("n", [1, 2, 17, 120])
@pytest.mark.parametrize("b_shape", ["1-D", "n x 1", "n x 4"])
def test_cholesky_solve_matches_numpy(n, b_shape):
    a = spd(n, n)
    b = {"1-D": rng(1).standard_normal(n), "n x 1": rng(2).standard_normal((n, 1)),
         "n x 4": rng(3).standard_normal((n, 4))}[b_shape]
    x = _native.thermo_cholesky_solve(a, b)
    assert_fresh_c_array(x, b.shape)
    np.testing.assert_allclose(x, np.linalg.solve(a, b), rtol=1e-10, atol=1e-12)


def test_cholesky_solve_reads_only_the_lower_triangle():
    a = spd(8, 4)
    garbage = a + np.triu(rng(5).standard_normal((8, 8)) * 1e6, 1)
    b = rng(6).standard_normal(8)
    np.testing.assert_array_equal(_native.thermo_cholesky_solve(garbage, b), _native.thermo_cholesky_solve(a, b))


@pytest.mark.parametrize("n", [1, 2, 9, 150])
def test_eigh_matches_numpy(n):
    a = symmetric(n, 10 + n)
    w, v = _native.thermo_eigh(a)
    assert_fresh_c_array(w, (n,))
    assert_fresh_c_array(v, (n, n))
    np.testing.assert_allclose(w, np.linalg.eigvalsh(a), rtol=0, atol=1e-12 * n * np.abs(a).max())
    assert np.all(np.diff(w) >= 0)
    np.testing.assert_allclose(a @ v, v * w, atol=1e-12 * n)
    np.testing.assert_allclose(v.T @ v, np.eye(n), atol=1e-12 * n)
    # Random eigenvalues are distinct: columns agree with NumPy's up to sign.
    _, v_np = np.linalg.eigh(a)
    np.testing.assert_allclose(np.abs(np.sum(v * v_np, axis=0)), np.ones(n), atol=1e-8)


def test_eigh_of_a_diagonal_sorts_and_permutes_unit_vectors():
    w, v = _native.thermo_eigh(np.diag([3.0, 1.0, 2.0]))
    np.testing.assert_array_equal(w, [1.0, 2.0, 3.0])
    np.testing.assert_array_equal(np.abs(v), np.eye(3)[:, [1, 2, 0]])


@pytest.mark.parametrize("n", [1, 3, 40, 120])
def test_lyapunov_matches_scipy(n):
    a = stable_symmetric(n, 20 + n)
    q = rng(30 + n).standard_normal((n, n))  # need not be symmetric
    x = _native.thermo_continuous_lyapunov(a, q)
    assert_fresh_c_array(x, (n, n))
    np.testing.assert_allclose(x, scipy.linalg.solve_continuous_lyapunov(a, q), rtol=1e-8, atol=1e-11)
    np.testing.assert_allclose(a @ x + x @ a, q, atol=1e-10)


@pytest.mark.parametrize("layout", ["C", "F", "strided", "reversed"])
def test_any_memory_order_gives_the_c_order_result(layout):
    n = 11
    a, s, q = spd(n, 40), stable_symmetric(n, 41), rng(42).standard_normal((n, n))
    b = rng(43).standard_normal((n, 3))
    la, ls, lq, lb = (layouts(m)[layout] for m in (a, s, q, b))
    np.testing.assert_array_equal(_native.thermo_cholesky_solve(la, lb), _native.thermo_cholesky_solve(a, b))
    for got, want in zip(_native.thermo_eigh(ls), _native.thermo_eigh(s)):
        np.testing.assert_array_equal(got, want)
    np.testing.assert_array_equal(_native.thermo_continuous_lyapunov(ls, lq), _native.thermo_continuous_lyapunov(s, q))


def test_views_read_only_broadcast_and_subclasses_are_accepted():
    n = 5
    a = spd(n, 50)
    column = np.arange(1.0, n + 1)
    b_1d = column[::-1][::-1]  # a view
    b_bcast = np.broadcast_to(column[:, None], (n, 3))  # zero stride, read-only
    assert not b_bcast.flags.writeable
    want = np.linalg.solve(a, np.repeat(column[:, None], 3, axis=1))
    np.testing.assert_allclose(_native.thermo_cholesky_solve(a, b_bcast), want, rtol=1e-12)
    np.testing.assert_allclose(_native.thermo_cholesky_solve(a, b_1d), want[:, 0], rtol=1e-12)

    class Tagged(np.ndarray):
        pass

    w, _ = _native.thermo_eigh(a.view(Tagged))
    assert type(w) is np.ndarray
    np.testing.assert_allclose(w, np.linalg.eigvalsh(a), rtol=1e-12)


def test_results_are_independent_of_inputs_and_of_each_other():
    a = spd(4, 60)
    a_before = a.copy()
    w, v = _native.thermo_eigh(a)
    w[:] = 0
    v[:] = 0
    np.testing.assert_array_equal(a, a_before)
    w2, _ = _native.thermo_eigh(a)
    assert np.all(w2 > 0)


def test_empty_right_hand_sides():
    x = _native.thermo_cholesky_solve(np.zeros((0, 0)), np.zeros((0, 3)))
    assert_fresh_c_array(x, (0, 3))
    assert _native.thermo_cholesky_solve(np.zeros((0, 0)), np.zeros(0)).shape == (0,)
    assert _native.thermo_cholesky_solve(spd(3, 61), np.zeros((3, 0))).shape == (3, 0)


# ---------------------------------------------------------------- failures

SQUARE = "A must be square, got 2x3"


@pytest.mark.parametrize(
    "call",
    [
        lambda a: _native.thermo_cholesky_solve(a, np.ones(2)),
        lambda a: _native.thermo_eigh(a),
        lambda a: _native.thermo_continuous_lyapunov(a, np.eye(2)),
    ],
    ids=["cholesky", "eigh", "lyapunov"],
)
def test_non_square_a_is_refused_everywhere(call):
    with pytest.raises(ValueError) as info:
        call(np.zeros((2, 3)))
    assert str(info.value) == SQUARE and type(info.value) is ValueError


@pytest.mark.parametrize(
    "a, b, message",
    [
        (np.eye(3), np.ones(2), "b has 2 rows, A is 3x3"),
        (np.eye(3), np.array(1.0), "b must be 1-D or 2-D, got 0-D"),
        (np.eye(3), np.ones((3, 1, 1)), "b must be 1-D or 2-D, got 3-D"),
        (np.zeros((2, 3)), np.array(1.0), "b must be 1-D or 2-D, got 0-D"),  # b's shape is looked at first
    ],
)
def test_cholesky_value_errors(a, b, message):
    with pytest.raises(ValueError) as info:
        _native.thermo_cholesky_solve(a, b)
    assert str(info.value) == message and type(info.value) is ValueError


@pytest.mark.parametrize(
    "a",
    [np.array([[1.0, 2.0], [2.0, 1.0]]), np.array([[1.0, 1.0], [1.0, 1.0]]), -np.eye(3),
     np.array([[1.0, 0.0], [np.nan, 1.0]])],
    ids=["indefinite", "semidefinite", "negative", "nan"],
)
def test_not_positive_definite_raises_linalg_error(a):
    with pytest.raises(np.linalg.LinAlgError) as info:
        _native.thermo_cholesky_solve(a, np.ones(len(a)))
    assert info.value.args == (NOT_PD,)


@pytest.mark.parametrize(
    "a, q, message",
    [
        (np.eye(3), np.eye(2), "Q must match A: got 2x2 vs 3x3"),
        (np.array([[0.0, 1.0], [-1.0, 0.0]]), np.eye(2),
         "non-symmetric A: ||A - A^T|| = 2.828e0 exceeds 1e-9*max(1, ||A||); the spectral method requires "
         "symmetric A \u2014 use the scipy path for general drift"),
        (np.zeros((3, 3)), np.eye(3), "singular Lyapunov operator: lambda_i + lambda_j ~= 0 (i=0, j=0)"),
        (np.array([[0.0, 1.0], [1.0, 0.0]]), np.eye(2),
         "singular Lyapunov operator: lambda_i + lambda_j ~= 0 (i=0, j=1)"),
        (np.zeros((0, 0)), np.zeros((0, 0)), "A must be at least 1x1, got 0x0"),
    ],
)
def test_lyapunov_value_errors(a, q, message):
    with pytest.raises(ValueError) as info:
        _native.thermo_continuous_lyapunov(a, q)
    assert str(info.value) == message and type(info.value) is ValueError


def test_lyapunov_symmetry_tolerance():
    def with_asymmetry(d):
        a = 0.5 * np.eye(2)
        a[0, 1] += d / np.sqrt(2)  # ||A - A^T||_F = d
        return _native.thermo_continuous_lyapunov(a, np.eye(2))

    with_asymmetry(1e-10)
    with pytest.raises(ValueError, match=r"^non-symmetric A: \|\|A - A\^T\|\| = 2\.000e-9 exceeds"):
        with_asymmetry(2e-9)


def test_empty_a_in_eigh():
    with pytest.raises(ValueError, match=r"^A must be at least 1x1, got 0x0$"):
        _native.thermo_eigh(np.zeros((0, 0)))


F64_2D = "numpy.ndarray[float64, 2-D]"


@pytest.mark.parametrize(
    "value, shown",
    [
        ([[1.0, 0.0], [0.0, 1.0]], "list"),
        (np.eye(2, dtype=np.int64), "numpy.ndarray[int64, 2-D]"),
        (np.eye(2, dtype=np.float32), "numpy.ndarray[float32, 2-D]"),
        (np.eye(2).astype(">f8"), "numpy.ndarray[>f8, 2-D]"),
        (np.ones(2), "numpy.ndarray[float64, 1-D]"),
        (np.ones((2, 2, 2)), "numpy.ndarray[float64, 3-D]"),
        (np.float64(1.0), "numpy.float64"),
    ],
)
def test_arrays_that_are_not_float64_matrices_raise_type_error(value, shown):
    expected = f"argument 'a': '{shown}' object cannot be converted to '{F64_2D}'"
    for call in (lambda: _native.thermo_cholesky_solve(value, np.ones(2)), lambda: _native.thermo_eigh(value),
                 lambda: _native.thermo_continuous_lyapunov(value, np.eye(2))):
        with pytest.raises(TypeError) as info:
            call()
        assert str(info.value) == expected


def test_argument_errors_in_order():
    cases = [
        (lambda: _native.thermo_cholesky_solve(np.eye(2), [1.0, 2.0]),
         "argument 'b': 'list' object cannot be converted to 'numpy.ndarray[float64]'"),
        (lambda: _native.thermo_cholesky_solve("a", "b"),
         "argument 'a': 'str' object cannot be converted to 'numpy.ndarray[float64, 2-D]'"),
        (lambda: _native.thermo_continuous_lyapunov(np.eye(2), np.ones(2)),
         "argument 'q': 'numpy.ndarray[float64, 1-D]' object cannot be converted to 'numpy.ndarray[float64, 2-D]'"),
        (lambda: _native.thermo_cholesky_solve(np.eye(2)),
         "thermo_cholesky_solve() missing 1 required positional argument: 'b'"),
        (lambda: _native.thermo_eigh(),
         "thermo_eigh() missing 1 required positional argument: 'a'"),
        (lambda: _native.thermo_eigh(np.eye(2), np.eye(2)),
         "thermo_eigh() takes 1 positional arguments but 2 were given"),
        (lambda: _native.thermo_continuous_lyapunov(np.eye(2), np.eye(2), np.eye(2)),
         "thermo_continuous_lyapunov() takes 2 positional arguments but 3 were given"),
        (lambda: _native.thermo_continuous_lyapunov(np.eye(2), a=np.eye(2)),
         "thermo_continuous_lyapunov() got multiple values for argument 'a'"),
        (lambda: _native.thermo_eigh(m=np.eye(2)), "thermo_eigh() got an unexpected keyword argument 'm'"),
    ]
    for call, message in cases:
        with pytest.raises(TypeError) as info:
            call()
        assert str(info.value) == message


def test_keywords_and_signatures():
    a, b = spd(3, 70), np.ones(3)
    np.testing.assert_array_equal(_native.thermo_cholesky_solve(b=b, a=a), _native.thermo_cholesky_solve(a, b))
    np.testing.assert_array_equal(_native.thermo_continuous_lyapunov(q=np.eye(3), a=a),
                                  _native.thermo_continuous_lyapunov(a, np.eye(3)))
    w, _ = _native.thermo_eigh(a=a)
    np.testing.assert_array_equal(w, _native.thermo_eigh(a)[0])
    for name, params in [("thermo_cholesky_solve", "(a, b)"), ("thermo_eigh", "(a)"),
                         ("thermo_continuous_lyapunov", "(a, q)")]:
        fn = getattr(_native, name)
        assert fn.__text_signature__ == params and fn.__doc__ is None


def test_the_lock_is_released_during_the_kernel():
    a = symmetric(700, 80)
    done = threading.Event()
    spins = 0

    def work():
        _native.thermo_eigh(a)
        done.set()

    worker = threading.Thread(target=work)
    worker.start()
    while not done.is_set():
        spins += 1
    worker.join()
    assert spins > 10_000


def test_concurrent_calls_give_the_sequential_results():
    problems = [(spd(200, 90 + k), rng(95 + k).standard_normal((200, 20))) for k in range(4)]
    expected = [(_native.thermo_cholesky_solve(a, b), _native.thermo_eigh(a)[1]) for a, b in problems]
    mismatches = []

    def work(k):
        a, b = problems[k]
        for _ in range(8):
            same = (np.array_equal(_native.thermo_cholesky_solve(a, b), expected[k][0])
                    and np.array_equal(_native.thermo_eigh(a)[1], expected[k][1]))
            if not same:
                mismatches.append(k)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert mismatches == []


def test_non_finite_a_gives_nan_eigenpairs():
    a = symmetric(6, 99)
    a[4, 1] = np.inf
    w, v = _native.thermo_eigh(a)
    assert np.isnan(w).all() and np.isnan(v).all() and v.shape == (6, 6)
