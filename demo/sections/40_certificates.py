"""One certificate of each kind on a small plant: a lightly damped
two-mass oscillator (state: positions and velocities)."""

import json

import numpy as np
import scipy.linalg

from velmora_native import _native

TITLE = "Control certificates: energy functions, state feedback, H-infinity bound"


def _mat(doc, prefix):
    return np.array(doc[prefix + "_data"]).reshape((doc[prefix + "_rows"], doc[prefix + "_cols"]), order="F")


def run(data):
    k, c = 1.0, 0.2
    a = np.array([[0, 0, 1, 0], [0, 0, 0, 1], [-2 * k, k, -c, 0], [k, -k, 0, -c]])
    n = a.shape[0]
    b = np.array([[0.0], [0.0], [1.0], [0.0]])  # force on the first mass
    cz = np.array([[0.0, 1.0, 0.0, 0.0]])  # position of the second mass
    np.set_printoptions(precision=3, suppress=True)

    doc = json.loads(_native.find_energy_function_continuous_json(json.dumps({"n": n, "a": a.ravel().tolist()})))
    print(f"  continuous time: stable={doc['is_stable']}  min eig P={doc['min_eig_p']:.3g}  "
          f"decay={doc['min_decay_rate']:.3g}  ({doc['sdp_status']}, {doc['sdp_iterations']} iterations)")

    ad = scipy.linalg.expm(0.5 * a)  # sampled every 0.5 time units
    doc = json.loads(_native.find_energy_function_discrete_json(json.dumps({"n": n, "a": ad.ravel().tolist()})))
    print(f"  discrete time (sampled, h=0.5): stable={doc['is_stable']}  min eig P={doc['min_eig_p']:.3g}  "
          f"({doc['sdp_status']}, {doc['sdp_iterations']} iterations)")

    a_open = a.copy()
    a_open[2, 2] = a_open[3, 3] = +0.3  # negative damping: unstable
    doc = json.loads(_native.state_feedback_continuous_json(
        json.dumps({"n": n, "m_input": 1, "a": a_open.ravel().tolist(), "b": b.ravel().tolist()})))
    gain = _mat(doc, "k")
    closed = np.linalg.eigvals(a_open + b @ gain)
    print(f"  state feedback with negative damping: stabilizable={doc['is_stabilizable']}  K={gain.ravel()}")
    print(f"    open-loop max Re(eig)={np.linalg.eigvals(a_open).real.max():.3f}  "
          f"closed-loop max Re(eig)={closed.real.max():.3f}")

    # peak gain over frequency, for reference: the bound holds above it, not below
    peak = max(abs((cz @ np.linalg.solve(1j * w * np.eye(n) - a, b))[0, 0]) for w in np.linspace(0, 4, 40001))
    print(f"  peak gain from a frequency sweep: {peak:.3f}")
    for gamma in (1.2 * peak, 0.8 * peak):
        doc = json.loads(_native.hinf_analysis_json(json.dumps({
            "n": n, "m_w": 1, "p_z": 1, "a": a.ravel().tolist(), "b": b.ravel().tolist(),
            "c": cz.ravel().tolist(), "d": [0.0], "gamma": gamma})))
        print(f"  H-infinity bound gamma={gamma:.3f} (force -> far position): holds={doc['holds']}  "
              f"({doc['sdp_status']}, {doc['sdp_iterations']} iterations)")
