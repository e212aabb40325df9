#!/usr/bin/python3
"""Runs tarn-mpi admix and tarn-mpi project under mpirun and compares them with
tarn admix and tarn project: tables of fits whose .Q, .P and .markers files
must be tarn's byte for byte, and whose screen report, .log and record must be
too but for the times, the command's name and the line naming the threads and
processes, at 1, 2, 3 and 4 processes; tables of bad runs that must end every
process with status 1 and print tarn's one message once; and interrupts.

    tarn_mpi_runs.py --build BUILD --mpirun MPIRUN GROUP

GROUP is one of the groups of the tables below, or "interrupt".
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mpi_runs  # noqa: E402  (the MPI programs' test helpers: mpirun, made inputs)

DATA = mpi_runs.DATA
HAPMAP3 = "examples/hapmap3/hapmap3.bed"
PROCESS_COUNTS = mpi_runs.PROCESS_COUNTS

# Input names are resolved against the data folder or the folder of made
# inputs; results land in the run's own folder under the prefix r.
#   (group, name, arguments after "admix")
SAME_FILES = [
    ("calls", "hapmap3_converged", f"-t 1 -o r {HAPMAP3} 3"),
    # Two K and the best of two runs, each stopped at the cap.
    ("calls", "hapmap3_runs_two_k", f"-o r --runs 2 -s 5 -mi 6 {HAPMAP3} 2-3"),
    ("calls", "dgm_lemfit_plain_threads", f"-o r -m lemfit --no-accelerate -t 2 -mi 5 {DATA}/k3.dgm 3"),
    # Three markers for four processes: one of them holds none.
    ("calls", "fewer_markers_than_processes", "-o r -s 8 -mi 4 {made}/three.dgm 2"),
    # Markers without a call at the start, in a middle and at the end, listed
    # as left out by the first process, which never held their calls.
    ("calls", "markers_left_out", "-o r -s 3 -mi 5 {made}/gaps.bed 3"),
    # The SVD start: each row's sums over the markers go down the processes.
    ("calls", "svd_start", f"-o r --init svd -s 3 -mi 4 {HAPMAP3} 3"),
    # Markers on X and MT: left out and counted on the input line, or kept.
    ("calls", "non_autosomal_left_out", "-o r -s 2 -mi 4 {made}/sexed.bed 3"),
    ("calls", "non_autosomal_kept", "-o r --keep-nonautosomal -s 2 -mi 4 {made}/sexed.bed 3"),
    ("calls", "vcf_with_passed_over_site", "-o r -s 2 -mi 4 {made}/calls.vcf 2"),
    # Genotype likelihoods: the log-likelihood is one running sum over all cells.
    ("likelihoods", "lgm", f"-o r -s 7 -mi 5 {DATA}/k3.lgm 3"),
    ("likelihoods", "lgm_fewer_markers_lemfit", "-o r -m lemfit -s 4 -mi 3 {made}/three.lgm 2"),
    # Stopped by the clock before the first iteration: the first process's
    # clock decides for all.
    ("likelihoods", "time_limit", f"-o r -mt 1e-9 {DATA}/k3.lgm 2"),
    ("likelihoods", "quiet", f"-o r -q -mi 3 {DATA}/k3.lgm 3"),
]

# Projections onto fits made before the group runs (see make_references):
# {made}/hm3.3 of hapmap3, {made}/calls.2 of calls.vcf, {made}/lgm.3 of k3.lgm
# and {made}/three.2 of three.dgm.
#   (group, name, arguments after "project")
PROJECT_SAME_FILES = [
    ("project", "hapmap3_onto_its_fit", f"-t 1 -o r --ref {{made}}/hm3.3 {HAPMAP3}"),
    ("project", "lemfit_plain_capped",
     f"-o r -m lemfit --no-accelerate -t 2 -mi 3 -s 5 --ref {{made}}/hm3.3 {HAPMAP3}"),
    ("project", "strand_ambiguous_dropped", f"-o r --drop-ambiguous -mi 4 --ref {{made}}/hm3.3 {HAPMAP3}"),
    # IDs "." and names "chr1": matched by chromosome and position.
    ("project", "vcf_by_position", "-o r -mi 4 --ref {made}/calls.2 {made}/dots.vcf"),
    ("project", "likelihoods", f"-o r -s 3 -mi 4 --ref {{made}}/lgm.3 {DATA}/k3.lgm"),
    # Three matched markers for four processes: one of them holds none.
    ("project", "fewer_markers_than_processes", "-o r --min-markers 1 -mi 4 --ref {made}/three.2 {made}/three.dgm"),
    ("project", "time_limit", f"-o r -mt 1e-9 --ref {{made}}/hm3.3 {HAPMAP3}"),
    ("project", "quiet", f"-o r -q -mi 2 --ref {{made}}/hm3.3 {HAPMAP3}"),
]

# Projections that fail, as the runs of FAILING below do.
PROJECT_FAILING = [
    ("project_refused", "missing_ref", f"-o r {HAPMAP3}", None),
    ("project_refused", "svd_start", f"-o r --init svd --ref {{made}}/hm3.3 {HAPMAP3}", None),
    ("project_refused", "bad_min_markers", f"-o r --min-markers 0 --ref {{made}}/hm3.3 {HAPMAP3}", None),
    ("project_refused", "into_the_fit", f"-o {{made}}/hm3 --ref {{made}}/hm3.3 {HAPMAP3}", None),
    ("project_refused", "no_such_fit", f"-o r --ref {{made}}/nosuch.3 {HAPMAP3}", None),
    ("project_refused", "no_such_input", "-o r --ref {made}/hm3.3 {made}/nosuch.bed", None),
    ("project_refused", "too_few_markers_match", "-o r --ref {made}/hm3.3 {made}/gaps.bed", None),
]

# Runs that fail: every process ends with status 1 and the first prints tarn
# admix's message, named tarn-mpi admix (or the message given). Each names
# its results r, in its own folder: none may write beside the fixtures.
#   (group, name, arguments after "admix", message; None: tarn admix's)
FAILING = [
    ("refused", "bad_runs", f"-o r --runs 0 {DATA}/k3.dgm 3", None),
    ("refused", "unexpected_option", f"-o r {DATA}/k3.dgm 3 --bogus", None),
    ("refused", "missing_k", f"{DATA}/k3.dgm", None),
    ("refused", "no_input", "", None),
    ("refused", "output_path", f"-o {{made}}/no/such/r {DATA}/k3.dgm 3", None),
    ("refused", "cross_validation", f"-o r --cv 5 {DATA}/k3.dgm 3",
     "tarn-mpi admix: --cv is not available across processes: run it with tarn admix\n"),
    ("refused", "supervised", f"-o r --supervised labels.txt {DATA}/k3.dgm 3",
     "tarn-mpi admix: --supervised is not available across processes: run it with tarn admix\n"),
    # The set of K=3 under x would replace x.3.dgm's list of markers.
    ("refused", "results_on_the_input", "-o {made}/x {made}/x.3.dgm 3", None),
    ("refused", "k_not_below_individuals", f"-o r {DATA}/k3.dgm 30", None),
    ("refused", "runs_past_largest_seed", f"-o r --runs 3 -s 4294967294 {DATA}/k3.dgm 3", None),
    ("errors", "missing_input", "-o r {made}/nosuch.bed 3", None),
    ("errors", "truncated_bed", "-o r {made}/short.bed 3", None),
    ("errors", "no_marker_left", "-o r {made}/empty.bed 3", None),
    ("errors", "truncated_lgm", "-o r {made}/truncated.lgm 3", None),
    # Refused by the start, which every process draws.
    ("errors", "svd_start_of_likelihoods", f"-o r --init svd {DATA}/k3.lgm 3", None),
    # Found in the fit, after the exchanges: agreed on there, printed once.
    ("errors", "impossible_likelihoods", "-o r -q -s 1 -mi 2 {made}/impossible.lgm 3", None),
]

_SECONDS = re.compile(rb"\([0-9]+\.[0-9] s\)")


def blank_times(text):
    return _SECONDS.sub(b"(- s)", text)


_RECORD_SECONDS = re.compile(rb'"seconds": [0-9.e+-]+')
_RECORD_COMMAND = re.compile(rb'"command_line": "tarn(-mpi)? ')


def comparable_record(text):
    """A fit record but for its times and the command's name."""
    return _RECORD_COMMAND.sub(b'"command_line": "tarn ', _RECORD_SECONDS.sub(b'"seconds": -', text))


def comparable_log(text, command, mpi):
    """A log's lines but the command's and the threads'; the times blanked."""
    lines = []
    for line in blank_times(text).splitlines(keepends=True):
        if line.startswith(b"command: "):
            line = line.replace(f"tarn-mpi {command}".encode(), f"tarn {command}".encode(), 1)
        elif line.startswith(b"method: "):
            line = re.sub(rb" in each of [0-9]+ process(es)?$", b"", line.rstrip(b"\n")) + b"\n" if mpi else line
        lines.append(line)
    return b"".join(lines)


def make_inputs(made):
    mpi_runs.make_inputs(made)
    rows = mpi_runs.read_matrix(os.path.join(DATA, "k3.dgm"))
    shutil.copyfile(os.path.join(DATA, "k3.dgm"), os.path.join(made, "x.3.dgm"))
    sexed = os.path.join(made, "sexed")
    mpi_runs.write_bed(sexed, rows)
    with open(sexed + ".bim") as f:
        markers = f.read().splitlines()
    chromosomes = {j: "X" for j in range(10, 20)}
    chromosomes[len(markers) - 1] = "MT"
    with open(sexed + ".bim", "w") as f:
        for j, line in enumerate(markers):
            f.write(chromosomes.get(j, "1") + line[line.index(" "):] + "\n")
    calls = {"0": "0/0", "1": "0/1", "2": "1/1"}
    with open(os.path.join(made, "calls.vcf"), "w") as f:
        f.write("##fileformat=VCFv4.2\n")
        f.write('##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">\n')
        f.write("#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\t"
                + "\t".join(f"s{i}" for i in range(len(rows))) + "\n")
        for j in range(len(rows[0])):
            f.write(f"1\t{100 + j}\trs{j}\tA\tG\t.\tPASS\t.\tGT\t"
                    + "\t".join(calls.get(row[j], "./.") for row in rows) + "\n")
            if j == 40:
                # Three alleles: passed over, and listed as left out.
                f.write(f"1\t{100 + j}\trs{j}b\tA\tG,T\t.\tPASS\t.\tGT\t" + "\t".join("0/2" for _ in rows) + "\n")
    # The same calls without IDs, on a chromosome named "chr1".
    with open(os.path.join(made, "calls.vcf")) as f, open(os.path.join(made, "dots.vcf"), "w") as out:
        for line in f:
            if not line.startswith("#"):
                fields = line.split("\t")
                line = "\t".join(["chr1", fields[1], "."] + fields[3:])
            out.write(line)


def make_references(options, made):
    """The fits the projections are made onto, by tarn admix, in made."""
    for prefix, arguments in [("hm3", f"-mi 5 {HAPMAP3} 3"), ("calls", "-mi 4 {made}/calls.vcf 2"),
                              ("lgm", f"-mi 4 {DATA}/k3.lgm 3"), ("three", "-mi 4 {made}/three.dgm 2")]:
        with tempfile.TemporaryDirectory(prefix="tarn-mpi-") as parent:
            words = ["-q", "-t", "1", "-o", os.path.join(made, prefix)] + arguments.format(made=made).split()
            done = run_in(fresh_folder(parent, "fit"), [tarn(options), "admix"] + words)
            if done[0] != 0:
                raise RuntimeError(f"the fit {prefix} for the projections failed: {done[2].decode(errors='replace')}")


def tarn(options):
    return os.path.join(options.build, "src", "tarn", "tarn")


def tarn_mpi(options):
    return os.path.join(options.build, "src", "tarn_mpi", "tarn-mpi")


def run_in(work, command, env=None):
    """Runs command in work; returns (status, stdout, stderr, {file: bytes})."""
    try:
        done = subprocess.run(command, cwd=work, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=mpi_runs.RUN_TIMEOUT_SECONDS, env=env)
    except subprocess.TimeoutExpired:
        return None, b"", f"timed out after {mpi_runs.RUN_TIMEOUT_SECONDS} s".encode(), {}
    return done.returncode, done.stdout, done.stderr, mpi_runs.files_of(work)


def fresh_folder(parent, name):
    work = os.path.join(parent, name)
    os.mkdir(work)
    os.symlink(os.path.join(mpi_runs.REPO_DIR, "examples"), os.path.join(work, "examples"))
    return work


def compare_results(label, command, expected, got, failures):
    """expected and got: (status, stdout, stderr, files) of tarn COMMAND and tarn-mpi COMMAND."""
    if got[0] != 0 or got[2]:
        failures.append(f"{label}: status {got[0]}, stderr {got[2].decode(errors='replace')!r}")
        return
    if blank_times(got[1]) != blank_times(expected[1]):
        failures.append(f"{label}: the report on the screen differs from tarn {command}'s")
    if sorted(got[3]) != sorted(expected[3]):
        failures.append(f"{label}: wrote {sorted(got[3])}, tarn {command} {sorted(expected[3])}")
        return
    for name, content in expected[3].items():
        if name.endswith(".log"):
            if comparable_log(got[3][name], command, True) != comparable_log(content, command, False):
                failures.append(f"{label}: {name} differs from tarn {command}'s beyond times and processes")
        elif name.endswith(".json"):
            if comparable_record(got[3][name]) != comparable_record(content):
                failures.append(f"{label}: {name} differs from tarn {command}'s beyond times and the command's name")
        elif got[3][name] != content:
            failures.append(f"{label}: {name} differs from tarn {command}'s")


def check_same_files(options, command, cases, made, failures):
    env = mpi_runs.mpi_environment()
    for _, name, arguments in cases:
        words = [command] + arguments.format(made=made).split()
        with tempfile.TemporaryDirectory(prefix="tarn-mpi-") as parent:
            expected = run_in(fresh_folder(parent, "single"), [tarn(options)] + words)
            if expected[0] != 0 or expected[2] or not any(n.endswith(".Q") for n in expected[3]):
                failures.append(f"{name}: tarn {command} failed or wrote no Q: "
                                f"{expected[2].decode(errors='replace')}")
                continue
            for processes in PROCESS_COUNTS:
                work = fresh_folder(parent, f"np{processes}")
                line = mpi_runs.mpirun_command(options, processes, [tarn_mpi(options)] + words)
                compare_results(f"{name} at {processes} processes", command, expected, run_in(work, line, env),
                                failures)
        print(f"{name}: compared at {', '.join(map(str, PROCESS_COUNTS))} processes", flush=True)


def check_failing(options, command, cases, made, failures):
    env = mpi_runs.mpi_environment()
    for _, name, arguments, message in cases:
        words = [command] + arguments.format(made=made).split()
        with tempfile.TemporaryDirectory(prefix="tarn-mpi-") as parent:
            report = b""
            if message is None:
                # What tarn reported before it failed, the first process reports.
                status, report, err, _ = run_in(fresh_folder(parent, "single"), [tarn(options)] + words)
                if status != 1:
                    failures.append(f"{name}: tarn {command} did not fail with status 1")
                    continue
                message = err.decode().replace(f"tarn {command}", f"tarn-mpi {command}")
            for processes in PROCESS_COUNTS:
                work = fresh_folder(parent, f"np{processes}")
                got, codes = mpi_runs.run_each_status(options, processes, [tarn_mpi(options)] + words, env,
                                                      lambda line, own: run_in(work, line, own))
                failure = mpi_runs.failed_run_problem(got, codes, processes, message, report)
                if failure:
                    failures.append(f"{name} at {processes} processes: {failure}")
            # As users start it, mpirun itself ends with status 1 and adds nothing.
            if name == cases[0][1]:
                work = fresh_folder(parent, "plain")
                status, _, err, _ = run_in(work, mpi_runs.mpirun_command(options, 3, [tarn_mpi(options)] + words),
                                           env)
                if status != 1 or err.decode(errors="replace") != message:
                    failures.append(f"{name} under a plain mpirun: status {status}, "
                                    f"printed {err.decode(errors='replace')!r}")
        print(f"{name}: failed as expected at {', '.join(map(str, PROCESS_COUNTS))} processes", flush=True)


def check_help(options, failures):
    """--help and --version print once, at any process count; a bad command is refused."""
    env = mpi_runs.mpi_environment()
    with tempfile.TemporaryDirectory(prefix="tarn-mpi-") as work:
        # tarn's banner, named tarn-mpi in its first line.
        first, rest = run_in(work, [tarn(options), "--version"])[1].split(b"\n", 1)
        version = first.replace(b"tarn ", b"tarn-mpi ") + b"\n" + rest
        for words, status, check in [
            (["--version"], 0, lambda out, err: out == version and not err),
            (["--help"], 0, lambda out, err: out.startswith(b"Usage: mpirun -np N tarn-mpi admix") and not err),
            (["admix", "--help"], 0, lambda out, err: out.count(b"Usage:") == 1 and b"--cv" in out and not err),
            (["project", "--help"], 0, lambda out, err: out.startswith(b"Usage: mpirun -np N tarn-mpi project")
             and out.count(b"Usage:") == 1 and not err),
            (["sweep"], 1, lambda out, err: not out and err.startswith(b"tarn-mpi: 'sweep' is not a tarn-mpi "
                                                                          b"command\nUsage:")),
            ([], 1, lambda out, err: not out and err.count(b"Usage:") == 1),
        ]:
            got = run_in(work, mpi_runs.mpirun_command(options, 3, [tarn_mpi(options)] + words), env)
            if got[0] != status or not check(got[1], got[2]):
                failures.append(f"tarn-mpi {' '.join(words)} at 3 processes: status {got[0]}, printed "
                                f"{got[1][:200]!r} and {got[2][:200]!r}")
    print("--help, --version and a bad command checked", flush=True)


class RunningFit:
    """tarn-mpi admix under mpirun on a fit that runs until it is stopped; the
    process ids of its ranks are known once each has started."""

    def __init__(self, options, work, processes, words):
        self.pids_dir = os.path.join(work, "pids")
        os.mkdir(self.pids_dir)
        wrapper = ['/bin/sh', '-c', 'echo $$ > "$TARN_PID_DIR/$OMPI_COMM_WORLD_RANK"; exec "$0" "$@"',
                   tarn_mpi(options), "admix"] + words
        env = dict(mpi_runs.mpi_environment(), TARN_PID_DIR=self.pids_dir)
        self.out = open(os.path.join(work, "stdout"), "wb+")
        self.err = open(os.path.join(work, "stderr"), "wb+")
        self.process = subprocess.Popen(mpi_runs.mpirun_command(options, processes, wrapper), cwd=work,
                                        stdin=subprocess.DEVNULL, stdout=self.out, stderr=self.err, env=env)
        self.processes = processes

    def wait_for_report(self, text, seconds=60):
        """Waits until the first process has printed text (its fit is under way)."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.out.seek(0)
            if text in self.out.read() and len(os.listdir(self.pids_dir)) == self.processes:
                return True
            if self.process.poll() is not None:
                return False
            time.sleep(0.05)
        return False

    def rank_pid(self, rank):
        with open(os.path.join(self.pids_dir, str(rank))) as f:
            return int(f.read())

    def finish(self, seconds=60):
        try:
            status = self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = None
        self.out.seek(0)
        self.err.seek(0)
        out, err = self.out.read(), self.err.read()
        self.out.close()
        self.err.close()
        return status, out, err


def check_interrupt(options, failures):
    """A Ctrl-C that reaches one process ends every process's fit after its
    iteration; one at mpirun ends the run at once, leaving earlier results."""
    # Plain Lemke steps at a tolerance of 0 run for minutes: only an interrupt
    # ends them within the test (the time limit only ends a broken one).
    long_fit = ["-o", "r", "-e", "0", "-mi", "100000000", "-mt", "100", "-t", "1", "--no-accelerate", "-m",
                "lemfit", HAPMAP3, "8"]
    env = mpi_runs.mpi_environment()
    with tempfile.TemporaryDirectory(prefix="tarn-mpi-") as parent:
        work = fresh_folder(parent, "one_rank")
        fit = RunningFit(options, work, 3, long_fit)
        if not fit.wait_for_report(b"input: "):
            failures.append(f"interrupt: the fit did not start: {fit.finish(5)}")
            return
        time.sleep(1)
        os.kill(fit.rank_pid(2), signal.SIGINT)
        status, out, err = fit.finish()
        log = mpi_runs.files_of(work).get("r.8.log", b"")
        if status != 130:
            failures.append(f"interrupt of the last process: status {status}, stderr {err!r}")
        elif b"K=8: wrote" not in out or b"(interrupted)" not in out or b"INTERRUPTED:" not in log \
                or b"NOT converged: interrupted" not in log:
            failures.append(f"interrupt of the last process: report {out!r}, log {log!r}")
        print("a Ctrl-C on one process ended every process's fit", flush=True)

        # An earlier set, then a run into the same prefix stopped at mpirun.
        work = fresh_folder(parent, "at_mpirun")
        done = run_in(work, mpi_runs.mpirun_command(options, 2, [tarn_mpi(options), "admix", "-o", "r", "-mi", "3",
                                                                 HAPMAP3, "8"]), env)
        before = mpi_runs.files_of(work)
        if done[0] != 0 or "r.8.Q" not in before:
            failures.append(f"interrupt: the first fit failed: {done}")
            return
        fit = RunningFit(options, work, 2, long_fit)
        if not fit.wait_for_report(b"input: "):
            failures.append(f"interrupt: the second fit did not start: {fit.finish(5)}")
            return
        time.sleep(1)
        fit.process.send_signal(signal.SIGINT)
        status, out, err = fit.finish()
        after = {name: content for name, content in mpi_runs.files_of(work).items()
                 if name not in ("stdout", "stderr")}
        if status in (None, 0):
            failures.append(f"interrupt at mpirun: status {status}")
        elif after != before:
            failures.append(f"interrupt at mpirun: the files were {sorted(before)}, now {sorted(after)}; "
                            f"changed: {sorted(n for n in after if after[n] != before.get(n))}")
        print("a Ctrl-C at mpirun left the earlier set whole", flush=True)


def check_group(options, group, made, failures):
    if group == "interrupt":
        check_interrupt(options, failures)
    elif group in {c[0] for c in FAILING}:
        check_failing(options, "admix", [c for c in FAILING if c[0] == group], made, failures)
        if group == "refused":
            check_help(options, failures)
    elif group in {c[0] for c in PROJECT_FAILING}:
        make_references(options, made)
        check_failing(options, "project", [c for c in PROJECT_FAILING if c[0] == group], made, failures)
    elif group in {c[0] for c in PROJECT_SAME_FILES}:
        make_references(options, made)
        check_same_files(options, "project", [c for c in PROJECT_SAME_FILES if c[0] == group], made, failures)
    else:
        check_same_files(options, "admix", [c for c in SAME_FILES if c[0] == group], made, failures)


def main():
    groups = {c[0] for c in SAME_FILES + PROJECT_SAME_FILES} | {c[0] for c in FAILING + PROJECT_FAILING} | \
        {"interrupt"}
    return mpi_runs.run_group(__doc__, groups, check_group, make_inputs)


if __name__ == "__main__":
    sys.exit(main())
