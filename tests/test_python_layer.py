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
