"""Times the thermo functions against NumPy/SciPy in the same run.

Run against the installed module:  .venv/bin/python bench/bench_thermo.py
Prints the best-of-k wall time of each call and our time divided by the
reference's (below 1 means faster than the reference).
"""

import time

import numpy as np
import scipy.linalg

from velmora_native import _native


def best(fn, reps):
    times = []
    for _ in range(reps):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    rng = np.random.default_rng(0)
    print(f"{'n':>5} {'function':<28} {'ours s':>10} {'reference':<34} {'ref s':>10} {'ratio':>7}")
    for n in (100, 500, 1000):
        reps = {100: 30, 500: 5, 1000: 3}[n]
        m = rng.standard_normal((n, n))
        spd = m @ m.T + n * np.eye(n)
        sym = (m + m.T) / 2 - 2 * np.sqrt(n) * np.eye(n)
        b = rng.standard_normal(n)
        q = rng.standard_normal((n, n))
        rows = [
            ("thermo_cholesky_solve", lambda: _native.thermo_cholesky_solve(spd, b),
             "numpy.linalg.solve", lambda: np.linalg.solve(spd, b)),
            ("thermo_cholesky_solve", lambda: _native.thermo_cholesky_solve(spd, b),
             "scipy cho_factor + cho_solve", lambda: scipy.linalg.cho_solve(scipy.linalg.cho_factor(spd), b)),
            ("thermo_eigh", lambda: _native.thermo_eigh(sym),
             "numpy.linalg.eigh", lambda: np.linalg.eigh(sym)),
            ("thermo_continuous_lyapunov", lambda: _native.thermo_continuous_lyapunov(sym, q),
             "scipy solve_continuous_lyapunov", lambda: scipy.linalg.solve_continuous_lyapunov(sym, q)),
        ]
        for name, ours, ref_name, ref in rows:
            ref_reps = 1 if (n == 1000 and "lyapunov" in ref_name) else reps
            t_ours, t_ref = best(ours, reps), best(ref, ref_reps)
            print(f"{n:>5} {name:<28} {t_ours:>10.5f} {ref_name:<34} {t_ref:>10.5f} {t_ours / t_ref:>7.2f}")


if __name__ == "__main__":
    main()
