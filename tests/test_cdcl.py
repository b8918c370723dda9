import itertools
import json

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from velmora_native import _native

OPTS = {"seed": 1, "var_decay": 0.95, "luby_base": 100}


def solve(n_vars, clauses, **options):
    text = _native.solve_cdcl_json(json.dumps({"n_vars": n_vars, "clauses": clauses}), json.dumps({**OPTS, **options}))
    return json.loads(text)


def counts(result):
    return [result[k] for k in ("decisions", "conflicts", "restarts", "learnt_clauses_kept")]


def pigeonhole(pigeons, holes):
    var = lambda i, j: i * holes + j + 1  # noqa: E731
    clauses = [[var(i, j) for j in range(holes)] for i in range(pigeons)]
    for j in range(holes):
        clauses += [[-var(a, j), -var(b, j)] for a, b in itertools.combinations(range(pigeons), 2)]
    return pigeons * holes, clauses


def takes_part(clause, n_vars):
    return all(lit != 0 and abs(lit) <= n_vars for lit in clause)


def satisfied(clauses, n_vars, model):
    return all(
        any(model[abs(lit) - 1] == (lit > 0) for lit in clause) for clause in clauses if takes_part(clause, n_vars)
    )


def exhaustive_sat(clauses, n_vars):
    return any(satisfied(clauses, n_vars, model) for model in itertools.product([False, True], repeat=n_vars))


def test_result_document_is_compact_and_ordered():
    text = _native.solve_cdcl_json('{"n_vars": 3, "clauses": [[1, 2], [-1, -2], [3]]}', json.dumps(OPTS))
    assert text == (
        '{"status":"Sat","assignment":[false,true,true],"decisions":1,"conflicts":0,'
        '"restarts":0,"learnt_clauses_kept":0}'
    )


def test_array_forms_and_keywords_give_the_same_bytes():
    cnf = {"n_vars": 20, "clauses": pigeonhole(5, 4)[1]}
    by_object = _native.solve_cdcl_json(json.dumps(cnf), json.dumps({"max_conflicts": None, **OPTS}))
    by_array = _native.solve_cdcl_json(json.dumps([20, cnf["clauses"]]), json.dumps([None, 1, 0.95, 100]))
    by_keyword = _native.solve_cdcl_json(options_json=json.dumps(OPTS), cnf_json=json.dumps(cnf))
    assert by_object == by_array == by_keyword
    assert json.loads(by_object)["status"] == "Unsat"


@pytest.mark.parametrize(
    "cnf, options, message",
    [
        ("{", "{}", "Invalid CNF JSON: EOF while parsing"),  # options not read
        ('{"clauses": []}', json.dumps(OPTS), "Invalid CNF JSON: missing field `n_vars`"),
        ('{"n_vars": 1}', json.dumps(OPTS), "Invalid CNF JSON: missing field `clauses`"),
        ('{"n_vars": -1, "clauses": []}', json.dumps(OPTS), "Invalid CNF JSON: invalid value: "),
        ('{"n_vars": 1, "clauses": [[2147483648]]}', json.dumps(OPTS), "Invalid CNF JSON: invalid value: "),
        ('{"n_vars": 1, "clauses": [[1.5]]}', json.dumps(OPTS), "Invalid CNF JSON: invalid type: "),
        ('{"n_vars": 1, "clauses": []}', "", "Invalid CDCL options JSON: EOF while parsing a value at line 1 column 0"),
        ('{"n_vars": 1, "clauses": []}', "{}", "Invalid CDCL options JSON: missing field `seed`"),
        ('{"n_vars": 1, "clauses": []}', '{"seed": 1, "luby_base": 1}', "Invalid CDCL options JSON: missing field `var_decay`"),
        ('{"n_vars": 1, "clauses": []}', '{"seed": 1, "var_decay": 1}', "Invalid CDCL options JSON: missing field `luby_base`"),
        ('{"n_vars": 1, "clauses": []}', "[null, 1, 0.9]", "Invalid CDCL options JSON: invalid length 3, expected struct CdclOptions with 4 elements"),
        ('{"n_vars": 1, "clauses": []}', '{"seed": -1, "var_decay": 0.9, "luby_base": 1}', "Invalid CDCL options JSON: invalid value: "),
    ],
)
def test_document_errors(cnf, options, message):
    with pytest.raises(ValueError) as err:
        _native.solve_cdcl_json(cnf, options)
    assert str(err.value).startswith(message)


@pytest.mark.parametrize("decay", ["0", "0.0", "-0.0", "-0.5", "-1e300", "-5e-324"])
def test_unusable_decay_is_refused(decay):
    options = f'{{"seed": 1, "var_decay": {decay}, "luby_base": 10}}'
    with pytest.raises(ValueError) as err:
        _native.solve_cdcl_json('{"n_vars": 2, "clauses": [[1, 2]]}', options)
    assert str(err.value) == "Invalid CDCL options JSON: var_decay must be a positive finite number"


@pytest.mark.parametrize(
    "n_vars, clauses, status, assignment, decisions, conflicts",
    [
        (0, [], "Sat", [], 0, 0),
        (0, [[1], [0]], "Sat", [], 0, 0),
        (3, [[1], [2, -3], [], [3]], "Unsat", [], 0, 0),
        (1, [[1], [-1]], "Unsat", [], 0, 0),
        (3, [[1, -1, 2]], "Sat", [False] * 3, 3, 0),
        (1, [[2]], "Sat", [False], 1, 0),
        (2, [[1, -2147483648], [2]], "Sat", [False, True], 1, 0),
        (4, [], "Sat", [False] * 4, 4, 0),
        (2, [[-1, 2], [-1, -2], [1]], "Unsat", [], 0, 1),
    ],
)
def test_edge_cases(n_vars, clauses, status, assignment, decisions, conflicts):
    r = solve(n_vars, clauses, max_conflicts=0)
    assert (r["status"], r["assignment"], r["decisions"], r["conflicts"]) == (status, assignment, decisions, conflicts)


def test_conflict_budget():
    n, clauses = pigeonhole(6, 5)
    full = solve(n, clauses)
    assert full["status"] == "Unsat" and full["conflicts"] > 20
    assert solve(n, clauses, max_conflicts=None) == full
    for budget in (0, 1, 20):
        r = solve(n, clauses, max_conflicts=budget)
        assert (r["status"], r["assignment"], r["conflicts"]) == ("Unknown", [], max(budget, 1))
    assert solve(n, clauses, max_conflicts=full["conflicts"]) == full


def test_luby_base_zero_restarts_after_every_conflict():
    n, clauses = pigeonhole(5, 4)
    r = solve(n, clauses, luby_base=0)
    assert r["status"] == "Unsat" and r["restarts"] == r["conflicts"] - 1


def test_seed_changes_nothing():
    n, clauses = pigeonhole(6, 5)
    texts = {
        _native.solve_cdcl_json(json.dumps([n, clauses]), json.dumps({**OPTS, "seed": seed}))
        for seed in (0, 1, 12345, 2**64 - 1)
    }
    assert len(texts) == 1


cnf_strategy = st.integers(1, 9).flatmap(
    lambda n: st.tuples(
        st.just(n),
        st.lists(st.lists(st.integers(-n - 1, n + 1), min_size=1, max_size=4), max_size=5 * n),
    )
)


@settings(max_examples=300, deadline=None)
@given(cnf=cnf_strategy, decay=st.sampled_from([0.5, 0.95, 1.0, 2.0]), luby_base=st.integers(0, 5))
def test_agrees_with_exhaustive_search(cnf, decay, luby_base):
    n, clauses = cnf
    r = solve(n, clauses, var_decay=decay, luby_base=luby_base)
    if r["status"] == "Sat":
        assert len(r["assignment"]) == n and satisfied(clauses, n, r["assignment"])
    else:
        assert r["status"] == "Unsat" and r["assignment"] == []
        assert not exhaustive_sat(clauses, n)


def test_structured_instances():
    assert solve(*pigeonhole(7, 6))["status"] == "Unsat"
    n, clauses = pigeonhole(6, 6)
    r = solve(n, clauses)
    assert r["status"] == "Sat" and satisfied(clauses, n, r["assignment"])
