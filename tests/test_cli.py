"""The command line: exit codes, JSON output, summaries, batches."""

import json
import pathlib
import subprocess
import sys

import numpy as np
import pytest

ROOT = pathlib.Path(__file__).resolve().parents[1]
MAXCUT = ROOT / "demo" / "data" / "maxcut12.json"


def velmora(*args, cwd=None):
    return subprocess.run([sys.executable, "-m", "velmora_native", *map(str, args)], capture_output=True,
                          text=True, timeout=300, cwd=cwd)


def test_sa_prints_the_result_document():
    out = velmora("sa", MAXCUT, "--num-reads", 2, "--sweeps", 100, "--seed", 5)
    assert out.returncode == 0, out.stderr
    doc = json.loads(out.stdout)
    assert list(doc) == ["samples", "best"] and len(doc["samples"]) == 2


def test_exact_summary_and_npy_input(tmp_path):
    q = np.array([[-1.0, 2.0], [0.0, -1.0]])
    np.save(tmp_path / "q.npy", q)
    out = velmora("exact", tmp_path / "q.npy", "--summary")
    assert out.returncode == 0, out.stderr
    assert out.stdout.startswith("best energy -1.0")


def test_batch_prints_one_line_per_file_with_progress(tmp_path):
    second = tmp_path / "two.json"
    second.write_text(json.dumps({"n": 2, "terms": [[0, 1, -1.0]]}))
    out = velmora("exact", MAXCUT, second)
    assert out.returncode == 0, out.stderr
    lines = [json.loads(line) for line in out.stdout.splitlines()]
    assert [pathlib.Path(l["file"]).name for l in lines] == ["maxcut12.json", "two.json"]
    assert lines[1]["result"]["best_energy"] == -1.0
    assert "[2/2]" in out.stderr


@pytest.mark.parametrize(
    "args, code, words",
    [
        (["exact", "missing-file.json"], 2, "No such file"),
        (["sa", "{bad}"], 2, "No such file"),
        (["frobnicate"], 2, "invalid choice"),
    ],
)
def test_bad_input_gives_nonzero_exit(args, code, words):
    out = velmora(*args)
    assert out.returncode == code
    assert words in out.stderr


def test_document_errors_are_reported_with_the_core_words(tmp_path):
    bad = tmp_path / "bad.json"
    bad.write_text('{"terms": []}')
    out = velmora("exact", bad)
    assert out.returncode == 2
    assert "Invalid QUBO JSON: missing field `n` at line 1 column 13" in out.stderr


def test_version():
    out = velmora("--version")
    assert out.returncode == 0 and out.stdout.strip() == "velmora-core 0.2.0"
