#!/usr/bin/python3
"""Runs the golden cases of tests/golden and compares what each run prints and
writes, byte for byte, with what the case folder holds; or, with --update,
rewrites the expected bytes from the runs.

A case is a folder tests/golden/<program>_<data>_<variant>/ holding
  cmd       the command line: the program's name, then its arguments (split as
            a POSIX shell would); input paths are relative to the repository,
            output files are named bare so that they land in the run's folder
  stdout    what the run prints on standard output, durations blanked
  stderr    what it prints on standard error (absent when nothing)
  status    its exit status (absent when 0)
  files/    every file the run writes, under the name it was given

Each run happens in a fresh temporary folder that links the repository's top
level entries, so the relative input paths of cmd resolve and nothing is
written into the repository.
"""

import argparse
import difflib
import fnmatch
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

GOLDEN_DIR = os.path.dirname(os.path.abspath(__file__))
REPO_DIR = os.path.dirname(os.path.dirname(GOLDEN_DIR))
PROGRAMS = ("lemfit", "actfit", "mvgfit")
RUN_TIMEOUT_SECONDS = 300

# An iteration line starts with the iteration number and a tab; its second
# column is the time the iteration took, the only printed figure that differs
# between identical runs.
_ITERATION_LINE = re.compile(rb"^([0-9]+\t)[^\t\n]*")


def blank_durations(text):
    return b"".join(_ITERATION_LINE.sub(rb"\1-", line) for line in text.splitlines(keepends=True))


def list_cases():
    return sorted(name for name in os.listdir(GOLDEN_DIR)
                  if os.path.isfile(os.path.join(GOLDEN_DIR, name, "cmd")))


def select_cases(patterns):
    cases = list_cases()
    if not patterns:
        return cases
    chosen = []
    for pattern in patterns:
        matched = [c for c in cases if fnmatch.fnmatchcase(c, pattern)]
        if not matched:
            raise SystemExit(f"golden: no case matches '{pattern}'")
        chosen.extend(c for c in matched if c not in chosen)
    return chosen


def read_cmd(case):
    with open(os.path.join(GOLDEN_DIR, case, "cmd"), encoding="utf-8") as f:
        words = shlex.split(f.read(), comments=True)
    if not words or words[0] not in PROGRAMS:
        raise SystemExit(f"golden: {case}/cmd must start with one of {', '.join(PROGRAMS)}")
    return words


def run_case(case, programs, extra):
    """Runs a case; returns its outputs as {relative path: bytes}."""
    words = read_cmd(case)
    program = programs[words[0]]
    with tempfile.TemporaryDirectory(prefix=f"golden-{case}-") as work:
        for entry in os.listdir(REPO_DIR):
            if not entry.startswith("."):
                os.symlink(os.path.join(REPO_DIR, entry), os.path.join(work, entry))
        linked = set(os.listdir(work))
        try:
            done = subprocess.run([program] + words[1:] + extra, cwd=work, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=RUN_TIMEOUT_SECONDS)
        except subprocess.TimeoutExpired:
            raise SystemExit(f"golden: {case} did not finish within {RUN_TIMEOUT_SECONDS} s")
        outputs = {"stdout": blank_durations(done.stdout)}
        if done.stderr:
            outputs["stderr"] = done.stderr
        if done.returncode != 0:
            outputs["status"] = f"{done.returncode}\n".encode()
        for root, dirs, files in os.walk(work):
            if root == work:
                dirs[:] = [d for d in dirs if d not in linked]
                files = [f for f in files if f not in linked]
            for name in files:
                path = os.path.join(root, name)
                with open(path, "rb") as f:
                    outputs["files/" + os.path.relpath(path, work)] = f.read()
    return outputs


def read_expected(case):
    folder = os.path.join(GOLDEN_DIR, case)
    expected = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            relative = os.path.relpath(path, folder)
            if relative != "cmd":
                with open(path, "rb") as f:
                    expected[relative] = f.read()
    return expected


def describe_difference(name, expected, actual):
    if expected is None:
        lines = [f"  {name}: written by the run but not expected"]
    elif actual is None:
        lines = [f"  {name}: expected but not written by the run"]
    else:
        lines = [f"  {name}: differs"]
    diff = difflib.unified_diff((expected or b"").decode(errors="replace").splitlines(),
                                (actual or b"").decode(errors="replace").splitlines(),
                                "expected", "actual", lineterm="", n=1)
    for count, line in enumerate(diff):
        if count == 40:
            lines.append("    ...")
            break
        lines.append("    " + line)
    return lines


def compare(case, outputs):
    expected = read_expected(case)
    report = []
    for name in sorted(set(expected) | set(outputs)):
        if expected.get(name) != outputs.get(name):
            report += describe_difference(name, expected.get(name), outputs.get(name))
    return report


def update(case, outputs):
    folder = os.path.join(GOLDEN_DIR, case)
    for entry in os.listdir(folder):
        if entry != "cmd":
            path = os.path.join(folder, entry)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
    for name, data in outputs.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def find_programs(options):
    programs = {}
    for name in PROGRAMS:
        programs[name] = os.path.abspath(os.path.join(options.build, "src", name, name))
    for given in options.program:
        name, _, path = given.partition("=")
        if name not in PROGRAMS or not path:
            raise SystemExit(f"golden: --program takes NAME=PATH with NAME one of {', '.join(PROGRAMS)}")
        programs[name] = os.path.abspath(path)
    return programs


def main():
    parser = argparse.ArgumentParser(
        description="Run the golden cases and compare their output byte for byte.",
        epilog="Extra arguments also come from the environment variable TARN_GOLDEN_EXTRA "
               "(split as by a shell), appended after those of --extra.")
    parser.add_argument("cases", nargs="*", metavar="CASE",
                        help="case names or shell patterns (default: every case)")
    parser.add_argument("--build", default=os.path.join(REPO_DIR, "build"),
                        help="build folder holding src/<program>/<program> (default: build)")
    parser.add_argument("--program", action="append", default=[], metavar="NAME=PATH",
                        help="path of one program, overriding --build")
    parser.add_argument("--extra", default="", metavar="ARGS",
                        help="arguments appended to every command line, e.g. '-t 3'")
    parser.add_argument("--update", action="store_true",
                        help="rewrite the expected output of the chosen cases from their runs")
    parser.add_argument("--list", action="store_true", help="print the case names and stop")
    options = parser.parse_args()

    cases = select_cases(options.cases)
    if options.list:
        print("\n".join(cases))
        return 0
    extra = shlex.split(options.extra) + shlex.split(os.environ.get("TARN_GOLDEN_EXTRA", ""))
    if options.update and extra:
        raise SystemExit("golden: --update takes no extra arguments; expected output comes from the plain runs")
    programs = find_programs(options)
    for name in {read_cmd(case)[0] for case in cases}:
        if not os.access(programs[name], os.X_OK):
            raise SystemExit(f"golden: no program at '{programs[name]}' (build first, or give --build or --program)")

    failed = []
    for case in cases:
        outputs = run_case(case, programs, extra)
        if options.update:
            update(case, outputs)
            print(f"updated {case}")
            continue
        report = compare(case, outputs)
        if report:
            failed.append(case)
            print(f"FAIL {case}" + (f" (with {shlex.join(extra)})" if extra else ""))
            print("\n".join(report))
        else:
            print(f"ok   {case}")
    if failed:
        print(f"{len(failed)} of {len(cases)} golden cases differ: {' '.join(failed)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
