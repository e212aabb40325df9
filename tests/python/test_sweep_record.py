"""The sweep reads each tarn admix fit from the record tarn writes of it
(PREFIX.K.json), never from the log's sentences: a fit that ended after one
iteration, one that stopped at the iteration cap and a record that is not
one, each through a stand-in tarn that writes the files a fit leaves."""

import json
import os

import pytest

from conftest import EXAMPLES, executable, run_tool

DGM = os.path.join(EXAMPLES, "three-populations.dgm")

# Writes PREFIX.K.Q, .P, .markers, .log and .json as tarn admix would, with the
# iterations and end given in its environment; anything else is tarn's.
STAND_IN = """#!/usr/bin/python3
import json, os, sys
if sys.argv[1:2] != ["admix"]:
    os.execv({tarn!r}, [{tarn!r}] + sys.argv[1:])
arguments = sys.argv[2:]
prefix, k = arguments[arguments.index("-o") + 1], int(arguments[1])
row = " ".join(["%.6f" % (1.0 / k)] * k) + "\\n"
open("%s.%d.Q" % (prefix, k), "w").write(row * 60)
open("%s.%d.P" % (prefix, k), "w").write(row * 400)
open("%s.%d.markers" % (prefix, k), "w").write("".join("m%d\\t1\\t%d\\tA\\n" % (j, j) for j in range(400)))
open("%s.%d.log" % (prefix, k), "w").write("K=%d: a log whose sentences nobody reads\\n" % k)
end = os.environ["END"]
record = {{"record": "tarn-fit", "version": 1, "k": k, "individuals": 60, "markers": 400, "seed": 1,
          "iterations": int(os.environ["ITERATIONS"]), "log_likelihood": -1000.5 * k, "end": end,
          "converged": end == "converged", "runs": [], "cv": None}}
if "--cv" in arguments:
    # The error of each K from the environment ("2:0.6,3:0.5"), the same in every fold.
    error = dict(pair.split(":") for pair in os.environ["CV"].split(","))[str(k)]
    folds = int(arguments[arguments.index("--cv") + 1])
    record["cv"] = {{"folds": folds, "error": float(error), "held_out_calls": 1000 * folds,
                    "fold_errors": [float(error)] * folds, "fold_held_out_calls": [1000] * folds,
                    "complete": True}}
open(os.path.join(os.path.dirname(prefix) or ".", "..", "..", "calls.txt"), "a").write(" ".join(arguments) + "\\n")
text = os.environ.get("RECORD") or json.dumps(record)
open("%s.%d.json" % (prefix, k), "w").write(text)
"""


def sweep(tmp_path, tarn, iterations, end, record="", options=("--k", "2-3", "--cv", "0"), cv=""):
    fit = executable(tmp_path / "tarn", STAND_IN.format(tarn=tarn))
    env = dict(os.environ, ITERATIONS=str(iterations), END=end, RECORD=record, CV=cv)
    return run_tool("ksweep.py", ["--program", fit, "--runs", "1", "-o", "out"] + list(options) + [DGM],
                    tmp_path, env=env)


def summary(path):
    lines = [line.split("\t") for line in path.read_text().splitlines()]
    return [dict(zip(lines[0], line)) for line in lines[1:]]


@pytest.mark.parametrize("iterations, end, converged", [
    (1, "converged", True),
    (57, "converged", True),
    (2, "iteration_cap", False),
    (9, "time_limit", False),
])
def test_the_sweep_takes_iterations_and_end_from_the_record(tmp_path, tarn, iterations, end, converged):
    r = sweep(tmp_path, tarn, iterations, end)
    assert r.returncode == 0, r.stderr
    runs = json.loads((tmp_path / "out" / "runs" / "K2_seed1.json").read_text())
    assert (runs["status"], runs["iterations"], runs["converged"]) == ("ok", iterations, converged)
    assert runs["loglik"] == -2001.0
    rows = summary(tmp_path / "out" / "summary.tsv")
    assert [row["runs_not_converged"] for row in rows] == ["0" if converged else "1"] * 2
    assert ("NOT CONVERGED" in r.stdout) != converged


@pytest.mark.parametrize("record, message", [
    ("{}", "'out/runs/K2_seed1.2.json' is not the record of a tarn fit"),
    ('{"record": "tarn-fit", "version": 1}', "'out/runs/K2_seed1.2.json' holds no \"k\""),
])
def test_a_run_whose_record_does_not_read_has_failed(tmp_path, tarn, record, message):
    r = sweep(tmp_path, tarn, 1, "converged", record)
    assert r.returncode == 1
    assert "failed: K=2 seed 1: %s\n" % message in r.stderr


@pytest.mark.parametrize("errors, chosen, edge", [
    ("2:0.60,3:0.50,4:0.55", 3, False),
    ("2:0.60,3:0.55,4:0.52", 4, True),
], ids=["inside", "top"])
def test_the_cv_error_of_the_record_chooses_k_and_a_second_run_resumes(tmp_path, tarn, errors, chosen, edge):
    options = ("--k", "2-4", "--cv", "2")
    r = sweep(tmp_path, tarn, 12, "converged", options=options, cv=errors)
    assert r.returncode == 0, r.stderr
    rows = summary(tmp_path / "out" / "summary.tsv")
    expected = dict(pair.split(":") for pair in errors.split(","))
    assert [(row["K"], row["cv_error"]) for row in rows] == [(k, "%.6f" % float(e)) for k, e in expected.items()]
    assert [row["K"] for row in rows if row["chosen"] == "yes"] == [str(chosen)]
    assert ("K = %d is the largest K tried" % chosen in r.stdout) == edge
    report = (tmp_path / "out" / "report.html").read_text()
    assert ("K = %d is the largest K tried" % chosen in report) == edge
    # Three fits and three cross-validation runs; run again, none.
    calls = (tmp_path / "calls.txt").read_text().splitlines()
    assert len(calls) == 6 and sum("--cv" in call for call in calls) == 3
    again = sweep(tmp_path, tarn, 12, "converged", options=options, cv=errors)
    assert again.returncode == 0, again.stderr
    assert "6 of 6 runs already done; 0 to run" in again.stdout
    assert (tmp_path / "calls.txt").read_text().splitlines() == calls
    assert summary(tmp_path / "out" / "summary.tsv") == rows
