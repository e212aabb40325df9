"""The sweep's folder survives what happens to it: a terminating signal
while it writes a fold's copy of G or the figure leaves no temporary, a
resume removes what a killed sweep left, a second sweep into the folder
stops at once naming the first, and a run whose results were cut short is
run again."""

import os
import signal
import subprocess
import sys
import time

import pytest

from conftest import EXAMPLES, SCRIPTS, executable, run_tool

EXAMPLE = os.path.join(EXAMPLES, "three-populations.dgm")
SMALL = ["--kmin", "2", "--kmax", "2", "-r", "2", "-e", "1e-3", "-mi", "200", "-P", "2", "-o", "out", EXAMPLE]


def hidden(directory):
    found = []
    for root, _, names in os.walk(directory):
        found.extend(os.path.relpath(os.path.join(root, n), directory) for n in names
                     if n.startswith(".") and n != ".lock")
    return sorted(found)


# The sweep run in a process that sends itself SIGTERM just before it
# renames a finished temporary into place: the moment a real signal would
# catch it with the temporary complete and the target not yet there.
SIGNALLER = """import os, signal, sys
sys.path.insert(0, {scripts!r})
import ksweep
real = os.replace
def replace(source, target, *rest, **named):
    if {condition}:
        os.kill(os.getpid(), signal.SIGTERM)
    return real(source, target, *rest, **named)
os.replace = replace
sys.exit(ksweep.main(sys.argv[1:]))
"""


@pytest.mark.parametrize("what, condition, absent", [
    ("a fold's copy of G", "os.path.basename(os.path.dirname(target)) == 'cv'", "out/cv/fold1.dgm"),
    ("the figure", "target.endswith('ksweep.png')", "out/ksweep.png"),
    ("the report", "target.endswith('report.html')", "out/report.html"),
])
def test_a_terminating_signal_while_writing_leaves_no_temporary(tmp_path, actfit, what, condition, absent):
    script = tmp_path / "signalled.py"
    script.write_text(SIGNALLER.format(scripts=SCRIPTS, condition=condition))
    arguments = ["--program", actfit, "-v", "2"] + SMALL
    result = subprocess.run([sys.executable, str(script)] + arguments, cwd=tmp_path, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, timeout=300)
    assert result.returncode == 1, what
    assert result.stderr == "interrupted; run the same command again to resume\n", what
    assert hidden(tmp_path / "out") == [], what
    assert not (tmp_path / absent).exists(), what
    # The same command finishes the sweep.
    again = run_tool("ksweep.py", arguments, tmp_path)
    assert again.returncode == 0, again.stderr
    assert (tmp_path / absent).exists()


def test_a_resume_removes_what_a_killed_sweep_left(tmp_path, actfit):
    arguments = ["--program", actfit, "-v", "2"] + SMALL
    assert run_tool("ksweep.py", arguments, tmp_path).returncode == 0
    out = tmp_path / "out"
    # What SIGKILL leaves: temporaries of this and of earlier versions.
    left = {"cv/.fold1.dgm.tmp-a1b2c3": "0" * 4096, "cv/.fold2.dgm.x7y8z9q1": "half",
            "runs/.K2_seed1.json.tmp-zz": "{", "best/.K2.Q.tmp-1": "2 2", ".summary.tsv.tmp-9": "K",
            ".ksweep.png.tmp-4": "png", ".report.html.0c9d": "<"}
    for name, text in left.items():
        (out / name).write_text(text)
    (out / ".users-own-notes").write_text("mine")
    result = run_tool("ksweep.py", arguments, tmp_path)
    assert result.returncode == 0, result.stderr
    assert hidden(out) == [".users-own-notes"]


def test_a_second_sweep_in_the_folder_stops_at_once_naming_the_first(tmp_path, actfit):
    fit = executable(tmp_path / "slow.sh", "#!/bin/sh\nif [ \"$1\" = --help ]; then exec '%s' --help; fi\n"
                                          "exec sleep 60\n" % actfit)
    first = subprocess.Popen([sys.executable, os.path.join(SCRIPTS, "ksweep.py"), "--program", fit, "-v", "0"]
                             + SMALL, cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        deadline = time.monotonic() + 60
        while not (tmp_path / "out" / "runs" / "K2_seed2.log").exists():
            assert time.monotonic() < deadline and first.poll() is None, first.communicate()
            time.sleep(0.05)
        started = time.monotonic()
        second = run_tool("ksweep.py", ["--program", fit, "-v", "0"] + SMALL, tmp_path)
        assert time.monotonic() - started < 30
        assert second.returncode == 1
        assert second.stdout == ""
        assert second.stderr.startswith("'out' is in use by another sweep (pid %d, started " % first.pid)
        assert "ksweep.py --program %s -v 0 --kmin 2" % fit in second.stderr
        assert second.stderr.endswith("); wait for it to end or give another --out\n")
        assert first.poll() is None
    finally:
        first.send_signal(signal.SIGTERM)
        out, err = first.communicate(timeout=60)
    assert first.returncode == 1
    assert err == "interrupted; run the same command again to resume\n"
    assert hidden(tmp_path / "out") == []
    # The lock went with the first sweep.
    third = run_tool("ksweep.py", ["--program", actfit, "-v", "0"] + SMALL, tmp_path)
    assert third.returncode == 1
    assert "holds a sweep made with other settings (program differ)" in third.stderr


def _truncate(path):
    data = open(path, "rb").read()
    open(path, "wb").write(data[:len(data) // 2])


def _blank(path):
    open(path, "w").close()


def _wrong_size(path):
    open(path, "w").write("1 1\n0.5\n")


@pytest.mark.parametrize("name, damage", [
    ("K2_seed2.Q", _truncate),
    ("K2_seed2.F", _truncate),
    ("K2_seed2.F", _wrong_size),
    ("K2_seed2.json", _truncate),
    ("K2_seed2.json", _blank),
    ("K2_fold1.Q", _truncate),
])
def test_a_run_whose_results_were_cut_short_is_run_again(tmp_path, actfit, name, damage):
    arguments = ["--program", actfit, "-v", "2"] + SMALL
    assert run_tool("ksweep.py", arguments, tmp_path).returncode == 0
    summary = (tmp_path / "out" / "summary.tsv").read_text()
    damage(str(tmp_path / "out" / "runs" / name))
    result = run_tool("ksweep.py", arguments, tmp_path)
    assert result.returncode == 0, result.stderr
    assert "3 of 4 runs already done; 1 to run" in result.stdout, result.stdout
    assert result.stdout.count("] K=2") == 1
    cut = [line.split("\t")[:9] for line in summary.splitlines()]
    assert [line.split("\t")[:9] for line in (tmp_path / "out" / "summary.tsv").read_text().splitlines()] == cut
