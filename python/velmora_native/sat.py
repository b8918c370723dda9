"""CNF formulas, DIMACS text, and the CDCL solver."""

from __future__ import annotations

import json
import os
from dataclasses import dataclass, field
from typing import Any, Iterable, Sequence

import numpy as np

from . import _native

__all__ = ["Cnf", "SatResult", "solve_sat", "read_dimacs", "parse_dimacs", "format_dimacs"]


@dataclass(frozen=True)
class Cnf:
    """A formula in conjunctive normal form: DIMACS literals, +v for variable v, -v for its negation."""

    n_vars: int
    clauses: tuple[tuple[int, ...], ...]
    comments: tuple[str, ...] = ()

    @classmethod
    def from_clauses(cls, clauses: Iterable[Sequence[int]], n_vars: int | None = None) -> "Cnf":
        cl = tuple(tuple(int(l) for l in c) for c in clauses)
        size = max((abs(l) for c in cl for l in c), default=0)
        return cls(size if n_vars is None else int(n_vars), cl)

    def to_json(self) -> str:
        return json.dumps({"n_vars": self.n_vars, "clauses": [list(c) for c in self.clauses]},
                          separators=(",", ":"))


def parse_dimacs(text: str) -> Cnf:
    """Reads DIMACS CNF text: 'c' comment lines, one 'p cnf V C' header, clauses ended by 0."""
    n_vars: int | None = None
    declared: int | None = None
    comments: list[str] = []
    clauses: list[tuple[int, ...]] = []
    current: list[int] = []
    for number, line in enumerate(text.splitlines(), start=1):
        stripped = line.strip()
        if not stripped or stripped.startswith("%"):
            if stripped.startswith("%"):
                break  # end marker of some benchmark files
            continue
        if stripped.startswith("c"):
            comments.append(stripped[1:].strip())
            continue
        if stripped.startswith("p"):
            parts = stripped.split()
            if len(parts) != 4 or parts[1] != "cnf" or n_vars is not None:
                raise ValueError(f"line {number}: expected one header 'p cnf <variables> <clauses>'")
            try:
                n_vars, declared = int(parts[2]), int(parts[3])
            except ValueError:
                raise ValueError(f"line {number}: header counts must be integers") from None
            if n_vars < 0 or declared < 0:
                raise ValueError(f"line {number}: header counts must be non-negative")
            continue
        if n_vars is None:
            raise ValueError(f"line {number}: clause before the 'p cnf' header")
        for token in stripped.split():
            try:
                lit = int(token)
            except ValueError:
                raise ValueError(f"line {number}: '{token}' is not an integer literal") from None
            if lit == 0:
                clauses.append(tuple(current))
                current = []
            else:
                if abs(lit) > n_vars:
                    raise ValueError(f"line {number}: literal {lit} exceeds the {n_vars} declared variables")
                current.append(lit)
    if current:
        clauses.append(tuple(current))
    if n_vars is None:
        raise ValueError("missing 'p cnf' header")
    if declared is not None and declared != len(clauses):
        raise ValueError(f"header declares {declared} clauses but {len(clauses)} were read")
    return Cnf(n_vars, tuple(clauses), tuple(comments))


def read_dimacs(path: str | os.PathLike[str]) -> Cnf:
    with open(path, encoding="utf-8") as f:
        return parse_dimacs(f.read())


def format_dimacs(cnf: Cnf) -> str:
    lines = [f"c {c}" if c else "c" for c in cnf.comments]
    lines.append(f"p cnf {cnf.n_vars} {len(cnf.clauses)}")
    lines += [" ".join(str(l) for l in c) + (" 0" if c else "0") for c in cnf.clauses]
    return "\n".join(lines) + "\n"


@dataclass(frozen=True)
class SatResult:
    status: str  # "Sat", "Unsat" or "Unknown"
    assignment: np.ndarray  # n_vars booleans when Sat, entry i-1 the value of variable i
    decisions: int
    conflicts: int
    restarts: int
    learnt_clauses_kept: int
    raw: str = field(repr=False)

    @property
    def satisfiable(self) -> bool | None:
        return {"Sat": True, "Unsat": False}.get(self.status)

    def model(self) -> list[int]:
        """The assignment as DIMACS literals (empty unless Sat)."""
        return [(i + 1) if v else -(i + 1) for i, v in enumerate(self.assignment)]


def solve_sat(formula: Cnf | Iterable[Sequence[int]] | str, *, max_conflicts: int | None = None,
              var_decay: float = 0.95, luby_base: int = 100, seed: int = 0) -> SatResult:
    """Decides a CNF formula (a Cnf, a list of clauses, or DIMACS text) with the CDCL solver."""
    if isinstance(formula, str):
        formula = parse_dimacs(formula)
    elif not isinstance(formula, Cnf):
        formula = Cnf.from_clauses(formula)
    options: dict[str, Any] = {"max_conflicts": max_conflicts, "seed": seed, "var_decay": var_decay,
                               "luby_base": luby_base}
    raw = _native.solve_cdcl_json(formula.to_json(), json.dumps(options))
    doc = json.loads(raw)
    return SatResult(doc["status"], np.array(doc["assignment"], dtype=bool), int(doc["decisions"]),
                     int(doc["conflicts"]), int(doc["restarts"]), int(doc["learnt_clauses_kept"]), raw)
