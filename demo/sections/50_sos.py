"""Sum-of-squares certificates: a sum of squares, Motzkin's polynomial, and a
polynomial Lyapunov function of a nonlinear system."""

import json

import numpy as np

from velmora_native import _native

TITLE = "Sum-of-squares certificates: polynomials and a nonlinear system"


def poly(n, terms):
    return {"n_vars": n, "terms": [[list(e), c] for e, c in terms]}


def show(terms, names):
    def mono(e):
        return "·".join(f"{v}^{k}" if k > 1 else v for v, k in zip(names, e) if k) or "1"

    return " ".join(f"{c:+.4g}·{mono(e)}" for e, c in terms)


def evaluate(terms, x):
    return sum(c * np.prod([xi**k for xi, k in zip(x, e)]) for e, c in terms)


def derivative(v_terms, f, x):
    """V̇(x) = ∇V(x)·f(x)."""
    grad = [
        sum(c * e[k] * evaluate([([ek - (i == k) for i, ek in enumerate(e)], 1.0)], x) for e, c in v_terms if e[k])
        for k in range(len(x))
    ]
    return sum(g * evaluate(fk["terms"], x) for g, fk in zip(grad, f))


def run(data):
    # (x² − y)² + (x·y − 1)², expanded.
    square_sum = poly(2, [((4, 0), 1), ((2, 1), -2), ((0, 2), 1), ((2, 2), 1), ((1, 1), -2), ((0, 0), 1)])
    motzkin = poly(2, [((4, 2), 1), ((2, 4), 1), ((2, 2), -3), ((0, 0), 1)])
    grid = np.linspace(-2, 2, 81)
    for name, p in [("(x²−y)² + (xy−1)²", square_sum), ("Motzkin x⁴y² + x²y⁴ − 3x²y² + 1", motzkin)]:
        r = json.loads(_native.is_polynomial_sos_json(json.dumps(p)))
        low = min(evaluate(p["terms"], (a, b)) for a in grid for b in grid)
        print(
            f"  {name:<34} min on [-2,2]² {low:7.4f}  sum of squares: {str(r['is_sos']):<5}"
            f"  (Gram {r['gram_rows']}×{r['gram_cols']}, λ_min {r['min_eig_gram']:.3g}, {r['sdp_status']})"
        )

    # ẋ = −x − 2y², ẏ = −y + x·y − y³: nonlinear, globally stable.
    f = [poly(2, [((1, 0), -1), ((0, 2), -2)]), poly(2, [((0, 1), -1), ((1, 1), 1), ((0, 3), -1)])]
    print("  system  ẋ = −x − 2y²,  ẏ = −y + x·y − y³")
    for degree in (1, 2):
        doc = {"f": f, "lyapunov_degree": degree, "epsilon": 0.01}
        r = json.loads(_native.sos_lyapunov_json(json.dumps(doc)))
        v = [(e, c) for e, c in r["v_poly_terms"] if abs(c) > 1e-6]
        print(
            f"  D={degree}: Lyapunov: {r['is_lyapunov']}  ({r['sdp_status']}, {r['sdp_iterations']} iterations,"
            f" λ_min(P) {r['min_eig_p']:.3g}, λ_min(Q) {r['min_eig_dvdt_gram']:.3g})"
        )
        print(f"       V ≈ {show(v, 'xy')}")
        rng = np.random.default_rng(1)
        points = rng.standard_normal((2000, 2)) * rng.choice([0.01, 1.0, 10.0], size=(2000, 1))
        positive = all(evaluate(r["v_poly_terms"], x) > 0 for x in points)
        decreasing = all(derivative(r["v_poly_terms"], f, x) < 0 for x in points)
        print(f"       at {len(points)} random points: V > 0 {positive}, V̇ < 0 {decreasing}")
