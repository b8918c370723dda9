"""Energy of a few assignments of the bundled max-cut QUBO."""

import json

from velmora_native import _native

TITLE = "QUBO energy: max-cut on a 12-node ring with chords"


def run(data):
    qubo = (data / "maxcut12.json").read_text()
    n = json.loads(qubo)["n"]
    for name, bits in [
        ("all zeros", [0] * n),
        ("alternating", [k % 2 for k in range(n)]),
        ("halves", [1 if k < n // 2 else 0 for k in range(n)]),
    ]:
        energy = _native.qubo_energy_json(qubo, json.dumps(bits))
        print(f"  {name:<12} {''.join(map(str, bits))}  energy {energy:8.3f}  (cut size {-energy + 0.0:g})")
