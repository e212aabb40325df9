"""The sweep's habits: as many runs at a time as this process may use
CPUs, runs that did not converge flagged and kept out of the choice of K,
the chosen K named, and the fitting program found beside the tool, in the
repository's build or on PATH."""

import glob
import os
import shutil
import subprocess

import pytest

import tarn_programs
from conftest import EXAMPLES, SCRIPTS, executable, require_fit_record, run_tool

EXAMPLE = os.path.join(EXAMPLES, "three-populations.dgm")


def lay_out(root, files):
    for name, text in files.items():
        path = os.path.join(str(root), name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as handle:
            handle.write(text)


@pytest.mark.parametrize("files, expected", [
    ({"proc/self/cgroup": "0::/user.slice/job\n", "cg/user.slice/job/cpu.max": "250000 100000\n",
      "cg/user.slice/cpu.max": "max 100000\n"}, 2.5),
    # A parent's quota binds its children too.
    ({"proc/self/cgroup": "0::/user.slice/job\n", "cg/user.slice/job/cpu.max": "max 100000\n",
      "cg/user.slice/cpu.max": "100000 100000\n"}, 1.0),
    ({"proc/self/cgroup": "0::/\n", "cg/cpu.max": "max 100000\n"}, None),
    ({"proc/self/cgroup": "4:cpu,cpuacct:/docker/abc\n1:memory:/docker/abc\n",
      "cg/cpu,cpuacct/docker/abc/cpu.cfs_quota_us": "150000\n",
      "cg/cpu,cpuacct/docker/abc/cpu.cfs_period_us": "100000\n"}, 1.5),
    ({"proc/self/cgroup": "4:cpu,cpuacct:/docker/abc\n",
      "cg/cpu,cpuacct/docker/abc/cpu.cfs_quota_us": "-1\n",
      "cg/cpu,cpuacct/docker/abc/cpu.cfs_period_us": "100000\n"}, None),
    ({}, None),
])
def test_cpu_quota_of_the_control_groups(tmp_path, tarn, files, expected):
    # The tools ask tarn, which holds the one reading of the quota.
    lay_out(tmp_path, files)
    (tmp_path / "cg").mkdir(exist_ok=True)
    cgroups, root = str(tmp_path / "proc" / "self" / "cgroup"), str(tmp_path / "cg")
    allowed = len(os.sched_getaffinity(0))
    usable = int(tarn_programs.query(["cpus", cgroups, root], tarn)[0])
    assert usable == (allowed if expected is None else min(allowed, max(1, -(-expected // 1))))


def test_the_sweep_runs_as_many_at_a_time_as_tarn_counts_cpus(tmp_path, tarn):
    assert tarn_programs.cpus(tarn) == len(os.sched_getaffinity(0))
    if shutil.which("taskset") is None or len(os.sched_getaffinity(0)) < 2:
        pytest.skip("needs taskset and two CPUs")
    done = subprocess.run(["taskset", "-c", "0", tarn, "query", "cpus"], stdout=subprocess.PIPE, text=True,
                          check=True)
    assert done.stdout == "1\n"


# A fitting program that notes how many of its kind run at once.
COUNTING = """#!/bin/sh
if [ "$1" = --help ]; then exec '{actfit}' --help; fi
touch running/$$
ls running | wc -l >> counts.txt
sleep 1
rm running/$$
exec '{actfit}' "$@"
"""


def test_under_taskset_two_cpus_it_runs_two_at_a_time(tmp_path, actfit):
    if shutil.which("taskset") is None or len(os.sched_getaffinity(0)) < 2:
        pytest.skip("needs taskset and two CPUs")
    fit = executable(tmp_path / "fit.sh", COUNTING.format(actfit=actfit))
    (tmp_path / "running").mkdir()
    result = run_tool("ksweep.py", ["--program", fit, "--kmin", "2", "--kmax", "3", "-r", "3", "-v", "0",
                                    "-mi", "5", "-o", "out", EXAMPLE], tmp_path, prefix=["taskset", "-c", "0-1"])
    assert result.returncode == 0, result.stderr
    assert "K = 2 .. 3, 3 seeds per K (1, 2, 3), 2 runs at a time" in result.stdout
    counts = [int(line) for line in (tmp_path / "counts.txt").read_text().split()]
    assert len(counts) == 6
    assert max(counts) == 2


# A fitting program that stops every K = 3 run after 2 iterations.
CAPPED = """#!/bin/sh
if [ "$1" = --help ]; then exec '{actfit}' --help; fi
case " $* " in *" -k 3 "*) ;; *) exec '{actfit}' "$@";; esac
for a in "$@"; do shift; if [ -n "$cap" ]; then a=2; cap=; fi; [ "$a" = -mi ] && cap=1; set -- "$@" "$a"; done
exec '{actfit}' "$@"
"""


def summary(path):
    lines = [line.split("\t") for line in open(path).read().splitlines()]
    return [dict(zip(lines[0], line)) for line in lines[1:]]


def test_runs_that_did_not_converge_are_flagged_and_left_out_of_the_choice(tmp_path, actfit):
    fit = executable(tmp_path / "fit.sh", CAPPED.format(actfit=actfit))
    arguments = ["--program", fit, "--kmin", "2", "--kmax", "3", "-r", "2", "-v", "2", "-e", "1e-3", "-mi", "300",
                 "-P", "4", "-o", "out", EXAMPLE]
    result = run_tool("ksweep.py", arguments, tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.count("2 iterations (NOT CONVERGED: stopped at the iteration cap or time limit)") == 4
    rows = summary(tmp_path / "out" / "summary.tsv")
    assert [(row["K"], row["runs_not_converged"], row["chosen"]) for row in rows] == [
        ("2", "0", "yes"), ("3", "4", "no")]
    assert "4 runs stopped at the iteration cap or time limit before converging" in result.stdout
    assert "chosen K = 2: the lowest cross-validation error" in result.stdout
    # K = 2 is also the bottom of the range, which the line says last.
    assert "; left out as not converged: K = 3; K = 2 is the smallest K tried" in result.stdout
    report = (tmp_path / "out" / "report.html").read_text()
    assert '"unconverged":["K=3 seed 1","K=3 seed 2","K=3 fold 1/2","K=3 fold 2/2"]' in report

    # Asked to, the choice counts them; nothing runs again for it.
    again = run_tool("ksweep.py", arguments + ["--include-unconverged"], tmp_path)
    assert again.returncode == 0, again.stderr
    assert "8 of 8 runs already done; 0 to run" in again.stdout
    rows = summary(tmp_path / "out" / "summary.tsv")
    scored = sorted(rows, key=lambda row: float(row["cv_error"]))
    assert [row["chosen"] for row in rows] == ["yes" if row is scored[0] else "no" for row in rows]
    assert "left out" not in again.stdout


def test_every_k_capped_names_no_k(tmp_path, actfit):
    result = run_tool("ksweep.py", ["--program", actfit, "--kmin", "2", "--kmax", "3", "-r", "1", "-v", "2",
                                    "-e", "1e-9", "-mi", "2", "-o", "out", EXAMPLE], tmp_path)
    assert result.returncode == 0, result.stderr
    assert ("no K chosen: every K with a cross-validation error has runs that stopped at the iteration cap or "
            "time limit (--include-unconverged lets them count)\n") in result.stdout
    assert [row["chosen"] for row in summary(tmp_path / "out" / "summary.tsv")] == ["no", "no"]


def test_records_of_earlier_sweeps_get_convergence_from_their_table(tmp_path, actfit):
    arguments = ["--program", actfit, "--kmin", "2", "--kmax", "2", "-r", "1", "-v", "0", "-e", "1e-9", "-mi", "3",
                 "-o", "out", EXAMPLE]
    assert run_tool("ksweep.py", arguments, tmp_path).returncode == 0
    record = tmp_path / "out" / "runs" / "K2_seed1.json"
    record.write_text(record.read_text().replace(', "converged": false', "").replace('"converged": false, ', ""))
    assert "converged" not in record.read_text()
    result = run_tool("ksweep.py", arguments, tmp_path)
    assert "1 of 1 runs already done" in result.stdout
    assert summary(tmp_path / "out" / "summary.tsv")[0]["runs_not_converged"] == "1"


def _install(directory, with_program, tarn):
    """The tools copied into directory, as an install puts them in one bin/."""
    os.makedirs(directory)
    for path in glob.glob(os.path.join(SCRIPTS, "*.py")):
        shutil.copy(path, directory)
    if with_program:
        os.symlink(tarn, os.path.join(directory, "tarn"))


@pytest.mark.parametrize("where", ["beside", "path", "nowhere"])
def test_the_program_is_found_beside_the_tool_or_on_path(tmp_path, tmp_path_factory, tarn, where):
    if where != "nowhere":
        require_fit_record(tarn, tmp_path_factory.mktemp("record"))
    tools = str(tmp_path / "prefix" / "bin")
    _install(tools, where == "beside", tarn)
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    os.symlink(tarn, str(elsewhere / "tarn"))
    env = dict(os.environ, PATH=(str(elsewhere) + os.pathsep if where == "path" else "") + "/usr/bin:/bin")
    result = subprocess.run(["/usr/bin/python3", os.path.join(tools, "ksweep.py"), "--kmin", "2", "--kmax", "2",
                             "-r", "1", "-v", "0", "-mi", "3", "-o", "out", EXAMPLE], cwd=tmp_path, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=300)
    if where == "nowhere":
        assert result.returncode == 1
        assert result.stderr == ("cannot find the program 'tarn': neither beside this tool (%s), nor in the "
                                 "repository's build (%s), nor on PATH; give --program\n"
                                 % (tools, os.path.join(str(tmp_path / "prefix"), "build", "src", "tarn", "tarn")))
        return
    assert result.returncode == 0, result.stderr
    found = os.path.join(tools, "tarn") if where == "beside" else str(elsewhere / "tarn")
    assert result.stdout.startswith("ksweep: %s admix on " % found)


def test_in_the_repository_the_builds_program_is_found(tmp_path):
    here = tmp_path / "repo" / "scripts"
    here.mkdir(parents=True)
    built = tmp_path / "repo" / "build" / "src" / "actfit" / "actfit"
    built.parent.mkdir(parents=True)
    executable(built, "#!/bin/sh\n")
    assert tarn_programs.find("actfit", str(here)) == str(built)
    beside = executable(here / "actfit", "#!/bin/sh\n")
    assert tarn_programs.find("actfit", str(here)) == beside
    assert tarn_programs.find("no-such-program-here", str(here)) is None


# A fitting program that notes its arguments and fits without --max-time's
# limit mattering.
RECORDING = """#!/bin/sh
if [ "$1" = --help ]; then exec '{actfit}' --help; fi
echo "$*" >> calls.txt
exec '{actfit}' "$@"
"""


def test_the_time_limit_goes_to_every_run_and_belongs_to_the_settings(tmp_path, actfit):
    fit = executable(tmp_path / "fit.sh", RECORDING.format(actfit=actfit))
    arguments = ["--program", fit, "--kmin", "2", "--kmax", "2", "-r", "2", "-v", "0", "-mi", "5", "-o", "out",
                 EXAMPLE]
    result = run_tool("ksweep.py", arguments + ["-mt", "30"], tmp_path)
    assert result.returncode == 0, result.stderr
    assert "stopping rule: epsilon 0.0001, at most 5 iterations, at most 30 s\n" in result.stdout
    calls = (tmp_path / "calls.txt").read_text().splitlines()
    assert len(calls) == 2 and all(" -mt 30.0 " in call for call in calls)
    changed = run_tool("ksweep.py", arguments, tmp_path)
    assert changed.returncode == 1
    assert changed.stderr == ("'out' holds a sweep made with other settings (max_time differ); give another --out "
                              "or remove that directory\n")
    refused = run_tool("ksweep.py", arguments + ["-mt", "-1"], tmp_path)
    assert (refused.returncode, refused.stderr) == (1, "--max-time must be a number of at least 0\n")
