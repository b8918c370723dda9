"""The CDCL solver on bundled CNF instances: a structured refutation, a graph colouring and random 3-SAT."""

import json
import time

from velmora_native import _native

TITLE = "CDCL SAT: pigeonhole, Petersen 3-colouring, random 3-SAT"

OPTIONS = {"max_conflicts": None, "seed": 0, "var_decay": 0.95, "luby_base": 100}


def solve(cnf_text, **options):
    start = time.perf_counter()
    result = json.loads(_native.solve_cdcl_json(cnf_text, json.dumps({**OPTIONS, **options})))
    return result, time.perf_counter() - start


def satisfies(cnf, model):
    return all(any(model[abs(lit) - 1] == (lit > 0) for lit in clause) for clause in cnf["clauses"])


def report(name, cnf, result, seconds):
    counters = ", ".join(f"{k} {result[k]}" for k in ("decisions", "conflicts", "restarts", "learnt_clauses_kept"))
    print(f"  {name:<28} {cnf['n_vars']:4d} vars {len(cnf['clauses']):4d} clauses  {result['status']:<7}"
          f"  {1e3 * seconds:7.2f} ms  ({counters})")
    if result["status"] == "Sat":
        print(f"  {'':<28} model satisfies every clause: {satisfies(cnf, result['assignment'])}")


def run(data):
    for name, file in [
        ("pigeonhole 7 into 6", "cnf_pigeonhole_7_6.json"),
        ("Petersen graph, 3 colours", "cnf_petersen_3colour.json"),
        ("random 3-SAT, ratio 4.26", "cnf_random3sat_150.json"),
    ]:
        text = (data / file).read_text()
        cnf = json.loads(text)
        result, seconds = solve(text)
        report(name, cnf, result, seconds)
        if file.startswith("cnf_petersen") and result["status"] == "Sat":
            model = result["assignment"]
            colours = [next(c for c in range(3) if model[3 * v + c]) for v in range(10)]
            print(f"  {'':<28} colours of nodes 0..9: {colours}")

    text = (data / "cnf_pigeonhole_7_6.json").read_text()
    result, _ = solve(text, max_conflicts=100)
    print(f"  pigeonhole with a budget of 100 conflicts: {result['status']} after {result['conflicts']} conflicts")
    seeds = {_native.solve_cdcl_json(text, json.dumps({**OPTIONS, "seed": s})) for s in (0, 1, 2**64 - 1)}
    print(f"  the same answer for three different seeds: {len(seeds) == 1}")
