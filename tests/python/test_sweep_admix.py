"""The sweep run through tarn admix: every fit a tarn admix process, on a
PLINK fileset and on a .dgm, K = 1 included, cross-validation held out by
tarn admix itself, the field's .Q/.P per K, labels from the .fam, and the
figures checked against tarn admix run by hand."""

import json
import os
import re
import subprocess

import pytest

import ksweep
import tarn_formats
import tarn_programs
from conftest import EXAMPLES, executable, run_tool

DGM = os.path.join(EXAMPLES, "three-populations.dgm")
BED = os.path.join(EXAMPLES, "hapmap3", "hapmap3.bed")
# Notes every tarn admix command line, then runs it.
RECORDING = """#!/bin/sh
if [ "$1" = admix ]; then echo "$*" >> '{calls}'; fi
exec '{tarn}' "$@"
"""


def plain_matrix(path):
    """A .Q or .P as read.table would read it: white space, nothing else."""
    with open(path) as handle:
        return [[float(cell) for cell in line.split()] for line in handle]


def summary(path):
    lines = path.read_text().splitlines()
    head = lines[0].split("\t")
    return [dict(zip(head, line.split("\t"))) for line in lines[1:]]


def sweep(tmp_path, tarn, genotypes, extra=()):
    fit = executable(tmp_path / "tarn", RECORDING.format(calls=tmp_path / "calls.txt", tarn=tarn))
    return run_tool("ksweep.py", ["--program", fit, "--k", "1-3", "--runs", "2", "--cv", "2", "-P", "3", "-o", "out",
                                  genotypes] + list(extra), tmp_path)


def direct_cv(tarn, genotypes, k, tmp_path):
    """The CV error that tarn admix prints for K from the best of seeds 1
    and 2, run by hand."""
    done = subprocess.run([tarn, "admix", genotypes, str(k), "-r", "2", "--cv", "2", "-t", "1", "-o",
                           str(tmp_path / "direct")], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=300)
    assert done.returncode == 0, done.stderr
    return float(re.search(r"CV error \(K=%d\): (\S+)" % k, done.stdout).group(1))


@pytest.mark.parametrize("genotypes, individuals, prefix", [(BED, 219, "hapmap3"), (DGM, 60, "three-populations")],
                         ids=["bed", "dgm"])
def test_sweep_runs_tarn_admix_and_writes_the_fields_files(tmp_path, tarn_admix, genotypes, individuals, prefix):
    tarn = tarn_admix
    r = sweep(tmp_path, tarn, genotypes)
    assert r.returncode == 0, r.stderr
    assert r.stderr == ""
    out = tmp_path / "out"
    rows = summary(out / "summary.tsv")
    assert [row["K"] for row in rows] == ["1", "2", "3"]
    assert all(row["runs_finished"] == "2" and row["runs_failed"] == "0" for row in rows)
    chosen = [row["K"] for row in rows if row["chosen"] == "yes"]
    assert len(chosen) == 1
    assert "chosen K = %s: the lowest cross-validation error" % chosen[0] in r.stdout

    # Two fits per K from seeds 1 and 2, and one cross-validation process per
    # K, each with one thread and without a text copy of G. The folds are
    # split by the first seed, the same for every K, and held out from the
    # best seed's fit: seeds 1 .. best run again.
    calls = (tmp_path / "calls.txt").read_text().splitlines()
    assert len(calls) == 9
    assert all(" -t 1 " in call and genotypes in call for call in calls)
    assert sorted(call.split(" -s ")[1].split()[0] for call in calls if " --cv" not in call) == ["1"] * 3 + ["2"] * 3
    cv_calls = {call.split()[2]: call for call in calls if " --cv 2" in call}
    assert sorted(cv_calls) == ["1", "2", "3"]
    for row in rows:
        assert " -s 1 -t 1 " in cv_calls[row["K"]] and " -r %s " % row["best_seed"] in cv_calls[row["K"]]
    assert not (out / "cv").exists()

    # The CV error is what tarn admix prints for the best of the same seeds
    # (to its convergence: the folds of a -r 2 run start from a fit that
    # stopped at another iteration than a -r 1 run's may).
    for row in rows:
        assert float(row["cv_error"]) == pytest.approx(direct_cv(tarn, genotypes, int(row["K"]), tmp_path),
                                                       abs=1e-5)

    for k in (1, 2, 3):
        q = plain_matrix(out / "best" / ("%s.%d.Q" % (prefix, k)))
        p = plain_matrix(out / "best" / ("%s.%d.P" % (prefix, k)))
        markers = (out / "best" / ("%s.%d.markers" % (prefix, k))).read_text().splitlines()
        assert len(q) == individuals and all(len(line) == k for line in q)
        assert all(abs(sum(line) - 1) < 1e-5 for line in q)
        assert len(p) == len(markers) and all(len(line) == k and 0 <= min(line) <= max(line) <= 1 for line in p)
    assert plain_matrix(out / "best" / ("%s.1.Q" % prefix)) == [[1.0]] * individuals
    assert (out / "report.html").exists() and (out / "ksweep.png").exists()

    # Done is done; a run whose record is gone runs again, alone.
    again = sweep(tmp_path, tarn, genotypes)
    assert again.returncode == 0, again.stderr
    assert "9 of 9 runs already done; 0 to run" in again.stdout
    os.remove(out / "runs" / "K2_cv.json")
    again = sweep(tmp_path, tarn, genotypes)
    assert "8 of 9 runs already done; 1 to run" in again.stdout
    assert [row["cv_error"] for row in summary(out / "summary.tsv")] == [row["cv_error"] for row in rows]


def test_labels_and_ids_come_from_the_fam(tmp_path, tarn_admix):
    tarn = tarn_admix
    r = sweep(tmp_path, tarn, BED[:-len(".bed")], ["--k", "2", "--cv", "0"])
    assert r.returncode == 0, r.stderr
    page = (tmp_path / "out" / "report.html").read_text()
    with open(BED[:-len(".bed")] + ".fam") as handle:
        first = handle.readline().split()
    # The first individual's family and own ID reach the page's data.
    data = json.loads(re.search(r'<script type="application/json" id="data">(.*?)</script>', page, re.S).group(1))
    assert data["ids"][0] == first[1]
    assert first[0] in data["labels"]


def test_a_capped_tarn_admix_run_is_flagged_and_not_chosen(tmp_path, tarn_admix):
    tarn = tarn_admix
    r = sweep(tmp_path, tarn, DGM, ["-mi", "2"])
    assert r.returncode == 0, r.stderr
    rows = summary(tmp_path / "out" / "summary.tsv")
    assert all(int(row["runs_not_converged"]) >= 2 for row in rows[1:])
    assert [row["chosen"] for row in rows[1:]] == ["no", "no"]
    assert "NOT CONVERGED" in r.stdout


@pytest.mark.parametrize("text, ks", [("3", [3]), ("1", [1]), ("2,4,6", [2, 4, 6]), ("2-5", [2, 3, 4, 5]),
                                      ("6,1-2,2", [1, 2, 6])])
def test_k_takes_a_value_a_list_or_a_range(text, ks):
    assert ksweep.k_values(text) == ks


@pytest.mark.parametrize("path, stem", [("a/x.bed", "a/x"), ("x", "x"), ("x.vcf.gz", "x"), ("x.beagle.gz", "x"),
                                        ("x.dgm", "x"), ("x.bcf", "x")])
def test_the_default_folder_is_named_after_the_input(tmp_path, tarn, path, stem):
    # tarn names the default prefix; the sweep asks it. A bare prefix is a
    # PLINK fileset when its .bed is there.
    (tmp_path / "x.bed").write_bytes(b"")
    facts = tarn_programs.input_facts(str(tmp_path / path), tarn)
    assert facts["prefix"] == str(tmp_path / stem)


def test_a_vcf_is_swept_too(tmp_path, tarn_admix):
    tarn = tarn_admix
    # The example's calls as a VCF, made here: ALT counts of 0/0, 0/1, 1/1, ./.
    codes = tarn_formats.read_dgm(DGM)
    calls = {0: "0/0", 1: "0/1", 2: "1/1", 3: "./."}
    lines = ["##fileformat=VCFv4.2", "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\t" +
             "\t".join("i%d" % (i + 1) for i in range(codes.shape[0]))]
    for j in range(codes.shape[1]):
        lines.append("1\t%d\tm%d\tA\tG\t.\tPASS\t.\tGT\t%s" % (1000 + j, j + 1,
                                                            "\t".join(calls[int(c)] for c in codes[:, j])))
    (tmp_path / "g.vcf").write_text("\n".join(lines) + "\n")
    r = sweep(tmp_path, tarn, "g.vcf", ["--k", "1-2", "--runs", "1"])
    assert r.returncode == 0, r.stderr
    rows = summary(tmp_path / "out" / "summary.tsv")
    assert [(row["K"], row["runs_finished"], row["cv_error"] != "NA") for row in rows] == [("1", "1", True),
                                                                                          ("2", "1", True)]
    # tarn admix reports every fold: the spread across folds is known.
    assert all(row["cv_error_sd"] != "NA" for row in rows)
    assert len(plain_matrix(tmp_path / "out" / "best" / "g.2.Q")) == 60
    assert len(plain_matrix(tmp_path / "out" / "best" / "g.2.P")) == 400


@pytest.mark.parametrize("fold, start, expected", [
    (None, None, {"-r": "1", "-s": "4", "--cv": None}),
    # Held out from best seed 6 of seeds 4 ..: split by seed 4, seeds 4 .. 6 fitted.
    ("all", 6, {"-r": "3", "-s": "4", "--cv": "5"}),
    ("all", 4, {"-r": "1", "-s": "4", "--cv": "5"}),
])
def test_the_folds_of_every_k_are_split_by_the_first_seed(tmp_path, fold, start, expected):
    import argparse
    import ksweep_fit
    from ksweep_runs import Run
    program = argparse.Namespace(path="tarn", admix=True)
    settings = argparse.Namespace(seed=4, threads=2, method="actfit", epsilon=None, max_iterations=None,
                                  max_time=None, no_accelerate=False, folds=5)
    run = Run(str(tmp_path), "g.bed", 3, seed=None if fold else 4, fold=fold, start=start, admix=True)
    arguments = ksweep_fit.command(program, run, settings)
    assert arguments[:4] == ["tarn", "admix", "g.bed", "3"]
    given = {name: arguments[arguments.index(name) + 1] if name in arguments else None for name in expected}
    assert given == expected
    assert arguments[arguments.index("-t") + 1] == "2"
