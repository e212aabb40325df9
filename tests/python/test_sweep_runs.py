"""The sweep run whole on small data with the built actfit: its files and
resumption, failed runs, .lgm input, refusals, the options it passes on, and
the choice of K by cross-validation on simulated data."""

import os
import subprocess

import pytest

from conftest import EXAMPLES, executable, png_size, run_tool

EXAMPLE = os.path.join(EXAMPLES, "three-populations.dgm")
# A small sweep of the bundled three-population example.
SMALL = ["--kmin", "2", "--kmax", "3", "-r", "2", "-v", "2", "-e", "1e-3", "-mi", "200", "-o", "out", EXAMPLE]


def ksweep(arguments, cwd, program):
    return run_tool("ksweep.py", ["--program", program, "-P", "2"] + list(arguments), cwd)


def columns(text, count):
    """The lines of a table, each cut to its first columns (dropping the
    seconds, which differ from run to run)."""
    return ["\t".join(line.split("\t")[:count]) for line in text.splitlines()]




def test_sweeps_writes_its_files_and_resumes_only_what_is_missing(tmp_path, actfit):
    r = ksweep(SMALL, tmp_path, actfit)
    assert r.returncode == 0, r.stderr
    assert r.stderr == ""
    assert r.stdout.count("] K=") == 8  # 4 seeded runs and 4 fold runs
    assert "[8/8] " in r.stdout
    assert "stopping rule: epsilon 0.001, at most 200 iterations" in r.stdout
    out = tmp_path / "out"
    summary = (out / "summary.tsv").read_text()
    table = columns(summary, 9)
    assert len(table) == 3
    assert table[0] == ("K\truns_finished\truns_failed\tbest_seed\tbest_loglik\truns_in_main_mode\t"
                        "mean_aligned_q_diff\tcv_error\tcv_error_sd")
    assert columns(summary, 3)[1:] == ["2\t2\t0", "3\t2\t0"]
    assert (out / "failures.tsv").read_text() == "run\tmessage\n"
    for name in ("best/K2.Q", "best/K2.F", "best/K3.Q", "best/K3.F", "aligned/K2_seed1.Q", "aligned/K2_seed2.Q",
                 "aligned/K3_seed1.Q", "aligned/K3_seed2.Q", "report.html"):
        assert (out / name).exists(), name
    assert (out / "best" / "K3.Q").read_text()[:5] == "60 3\n"
    assert png_size(out / "ksweep.png") == (1200, 450)
    best = (out / "best" / "K3.Q").read_text()

    # Nothing missing: nothing runs, and the results are the same.
    r = ksweep(SMALL, tmp_path, actfit)
    assert r.returncode == 0, r.stderr
    assert "8 of 8 runs already done; 0 to run" in r.stdout
    assert r.stdout.count("] K=") == 0

    # A run killed before its record was written is run again, alone.
    for record in ("runs/K3_seed2.json", "runs/K2_fold1.json"):
        os.remove(out / record)
        r = ksweep(SMALL, tmp_path, actfit)
        assert r.returncode == 0, r.stderr
        assert "7 of 8 runs already done; 1 to run" in r.stdout, record
        assert r.stdout.count("] K=") == 1, record
        assert columns((out / "summary.tsv").read_text(), 9) == table, record
        assert (out / "best" / "K3.Q").read_text() == best, record

    # Other settings in the same directory are refused before anything runs.
    changed = list(SMALL)
    changed[9] = "1e-2"
    r = ksweep(changed, tmp_path, actfit)
    assert r.returncode == 1
    assert r.stderr == ("'out' holds a sweep made with other settings (epsilon differ); give another --out or "
                        "remove that directory\n")
    assert (out / "best" / "K3.Q").read_text() == best


def test_a_failed_run_is_reported_counted_and_run_again(tmp_path, actfit):
    # The program fails for seed 2 while the file "broken" exists.
    fit = executable(tmp_path / "fit.sh", "#!/bin/sh\n"
                     "case \" $* \" in *\" -s 2 \"*) if [ -e broken ]; then echo 'disk full' >&2; exit 1; fi;; esac\n"
                     "exec '%s' \"$@\"\n" % actfit)
    (tmp_path / "broken").write_text("")
    r = ksweep(SMALL, tmp_path, fit)
    assert r.returncode == 1
    assert "K=2 seed 2: FAILED: disk full" in r.stdout
    assert "failed: K=2 seed 2: disk full\nfailed: K=3 seed 2: disk full\n2 runs failed;" in r.stderr
    table = columns((tmp_path / "out" / "summary.tsv").read_text(), 4)
    assert table[1:] == ["2\t1\t1\t1", "3\t1\t1\t1"]
    assert (tmp_path / "out" / "failures.tsv").read_text() == "run\tmessage\nK2_seed2\tdisk full\nK3_seed2\tdisk full\n"

    os.remove(tmp_path / "broken")
    r = ksweep(SMALL, tmp_path, fit)
    assert r.returncode == 0, r.stderr
    assert "6 of 8 runs already done; 2 to run (2 failed before and run again)" in r.stdout
    assert columns((tmp_path / "out" / "summary.tsv").read_text(), 3)[2] == "3\t2\t0"
    assert (tmp_path / "out" / "failures.tsv").read_text() == "run\tmessage\n"


def test_lgm_input_runs_without_cross_validation(tmp_path, actfit):
    # Six individuals at eight markers; the likeliest genotype alternates.
    blocks = []
    for block in range(3):
        lines = ["6 8"]
        for i in range(6):
            lines.append(" ".join("0.9" if (i * 3 + j * (1 if i < 3 else 2)) % 3 == block else "0.05"
                                  for j in range(8)))
        blocks.append("\n".join(lines) + "\n")
    (tmp_path / "g.lgm").write_text("".join(blocks))
    r = ksweep(["--kmin", "2", "--kmax", "2", "-r", "2", "-mi", "20", "-o", "out", "g.lgm", "--figure", "k.svg"],
               tmp_path, actfit)
    assert r.returncode == 0, r.stderr
    assert "cross-validation is not offered for .lgm input" in r.stdout
    row = columns((tmp_path / "out" / "summary.tsv").read_text(), 9)[1].split("\t")
    assert len(row) == 9
    assert row[1] == "2"
    assert row[7] == "NA"
    assert row[8] == "NA"
    assert "<svg" in (tmp_path / "k.svg").read_text()


# actfit offers --threads and --accelerate; old.sh stands for a build that
# offers neither.
ERROR_CASES = [
    ("K syntax", ["--k", "3-2", "-o", "out", "{g}"],
     "invalid K '3-2': K starts at 1 at least and a range does not fall"),
    ("K word", ["--k", "two", "-o", "out", "{g}"],
     "invalid K 'two': give one value (3), a list (2,4,6) or a range (2-8)"),
    ("K zero", ["--k", "0,2", "-o", "out", "{g}"],
     "invalid K '0,2': K starts at 1 at least and a range does not fall"),
    ("K range", ["--kmin", "4", "--kmax", "3", "-o", "out", "{g}"],
     "invalid K range 4 .. 3: K starts at 1 at least and --kmax is not below --kmin"),
    ("one fold", ["-v", "1", "-o", "out", "{g}"], "--folds must be 0 (no cross-validation) or at least 2"),
    ("no seeds", ["-r", "0", "-o", "out", "{g}"], "--seeds must be at least 1"),
    ("negative epsilon", ["-e", "-1", "-o", "out", "{g}"], "--epsilon must be a number of at least 0"),
    ("figure format", ["--figure", "k.jpg", "-o", "out", "{g}"], "unsupported image format of 'k.jpg'; use .png or .svg"),
    ("extension", ["-o", "out", "g.txt"], "unsupported genotype file 'g.txt'; G is a .dgm or .lgm file"),
    ("missing G", ["-o", "out", "absent.dgm"], "failed to open genotype matrix 'absent.dgm'"),
    ("labels", ["--labels", "pops.txt", "-o", "out", "{g}"], "label file 'pops.txt' has 2 labels, but Q has 60 rows"),
    ("threads", ["--program", "old.sh", "-t", "2", "-o", "out", "{g}"],
     "'old.sh' does not offer --threads; run without --threads"),
    ("accelerate", ["--program", "old.sh", "-a", "-o", "out", "{g}"], "'old.sh' does not offer --accelerate"),
    ("not a fitting program", ["--program", "/bin/true", "-o", "out", "{g}"],
     "'/bin/true' does not look like tarn, lemfit or actfit: its --help lists no admix command and no --qin and "
     "--fin"),
    ("no program", ["--program", "absent", "-o", "out", "{g}"],
     "cannot run the fitting program 'absent': [Errno 2] No such file or directory: 'absent'"),
]


@pytest.mark.parametrize("what, arguments, message", ERROR_CASES, ids=[case[0] for case in ERROR_CASES])
def test_bad_input_fails_with_one_line_and_leaves_files_alone(tmp_path, actfit, what, arguments, message):
    (tmp_path / "pops.txt").write_text("A\nB\n")
    executable(tmp_path / "fit.sh", "#!/bin/sh\nexec '%s' \"$@\"\n" % actfit)
    executable(tmp_path / "old.sh", "#!/bin/sh\nif [ \"$1\" = --help ]; then '%s' --help | grep -v -e --threads "
               "-e --accelerate; else exec '%s' \"$@\"; fi\n" % (actfit, actfit))
    r = run_tool("ksweep.py", ["--program", "fit.sh"] + [a.format(g=EXAMPLE) for a in arguments], tmp_path)
    assert r.returncode == 1
    assert r.stderr == message + "\n"
    assert r.stdout == ""
    assert not (tmp_path / "out" / "summary.tsv").exists()


def test_passes_threads_and_accelerate_to_a_program_that_offers_them(tmp_path, actfit):
    # A program whose usage lists both options; it records its arguments and
    # fits without them.
    fit = executable(tmp_path / "fit.sh", "#!/bin/sh\n"
                     "if [ \"$1\" = --help ]; then '{a}' --help; echo '  --threads,-t'; "
                     "echo '  --accelerate,-a'; exit 0; fi\n"
                     "echo \"$*\" >> calls.txt\n"
                     "for a in \"$@\"; do shift; case \"$a\" in --threads) skip=1;; --accelerate) ;; *) "
                     "if [ -n \"$skip\" ]; then skip=; else set -- \"$@\" \"$a\"; fi;; esac; done\n"
                     "exec '{a}' \"$@\"\n".format(a=actfit))
    r = run_tool("ksweep.py", ["--program", fit, "-t", "3", "-a", "--kmin", "2", "--kmax", "2", "-r", "1", "-v",
                               "0", "-mi", "5", "-o", "out", EXAMPLE], tmp_path)
    assert r.returncode == 0, r.stderr
    assert " runs at a time (3 threads each)" in r.stdout
    assert " --threads 3 --accelerate " in (tmp_path / "calls.txt").read_text()


def test_cross_validation_picks_and_names_the_simulated_k(tmp_path, actfit):
    # Three components with clear structure: over K = 2 to 5 the CV error is
    # lowest at 3, and the sweep names it. The runs are capped short, so the
    # choice is told to count runs that did not converge.
    simulate = os.environ.get("TARN_SIMULATE_PATH")
    if not simulate:
        pytest.skip("needs bench/'s simulator (configure with TARN_BENCH=ON)")
    sim = subprocess.run([simulate, "-i", "150", "-j", "400", "-k", "3", "-s", "11", "--alpha", "0.3", "--fst",
                          "0.2", "--dgm", "sim.dgm"], cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True, timeout=120)
    assert sim.returncode == 0, sim.stderr
    r = ksweep(["--kmin", "2", "--kmax", "5", "-r", "1", "-v", "4", "-e", "1e-2", "-mi", "30",
                "--include-unconverged", "-o", "out", "sim.dgm"], tmp_path, actfit)
    assert r.returncode == 0, r.stderr
    lines = (tmp_path / "out" / "summary.tsv").read_text().splitlines()
    rows = [line.split("\t") for line in lines[1:]]
    assert all(len(row) == 12 for row in rows), lines
    best = min(rows, key=lambda row: float(row[7]))
    assert best[0] == "3", lines
    assert [row[0] for row in rows if row[11] == "yes"] == ["3"], lines
    assert "chosen K = 3: the lowest cross-validation error" in r.stdout
