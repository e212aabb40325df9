#!/usr/bin/python3
"""Runs lemfit-mpi and actfit-mpi under mpirun and compares them with lemfit
and actfit: a table of runs that must print and write, byte for byte, what the
single-process program prints and writes (durations blanked) at 1, 2, 3 and 4
processes, and a table of bad runs that must end every process with status 1
and print the single-process program's one message.

    mpi_runs.py --build BUILD --mpirun MPIRUN GROUP

GROUP is one of the groups of the tables below (dgm, options, bed, accelerate,
svd, lgm, errors, refused).
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

TESTS_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REPO_DIR = os.path.dirname(TESTS_DIR)
DATA = os.path.join(TESTS_DIR, "golden", "data")
PROCESS_COUNTS = (1, 2, 3, 4)
RUN_TIMEOUT_SECONDS = 120

# Input names are resolved against the data folder or the folder of made
# inputs; output files are named bare and land in the run's own folder.
#   (group, name, program, arguments)
SAME_OUTPUT = [
    ("dgm", "lemfit_k3", "lemfit", "-k 3 -s 7 -mi 4 -qo q.matrix -fo f.matrix {data}/k3.dgm"),
    ("dgm", "actfit_force", "actfit", "--force {data}/k3.force -s 9 -mi 4 -qo q.matrix -fo f.matrix {data}/k3.dgm"),
    ("options", "lemfit_finforce", "lemfit",
     "-k 3 --fin-force {data}/k3_fin_force.txt -s 10 -mi 4 -qo q.matrix -fo f.matrix {data}/k3.dgm"),
    ("options", "actfit_fixedq", "actfit", "--qin {data}/k3_q.txt --fixed-q -s 12 -mi 3 -fo f.matrix {data}/k3.dgm"),
    ("options", "lemfit_fixedf", "lemfit", "--fin {data}/k3_f.txt --fixed-f -s 12 -mi 3 -qo q.matrix {data}/k3.dgm"),
    ("dgm", "actfit_wide_frb_threads", "actfit",
     "-k 4 -s 3 -mi 3 --frequency-bounds -t 2 -qo q.matrix -fo f.matrix {data}/wide.dgm"),
    # tarn admix's layout: a line per individual in .Q, per marker in .P.
    ("options", "lemfit_layout_files", "lemfit",
     "--qin {made}/k3.3.Q --fin {made}/k3.3.P -s 12 -mi 3 -qo q.matrix -fo f.matrix {data}/k3.dgm"),
    ("options", "actfit_layout_finforce", "actfit",
     "-k 4 --fin-force {made}/k3.3.P -s 2 -mi 3 -qo q.matrix -fo f.matrix {data}/k3.dgm"),
    ("options", "actfit_epsilon_stdout", "actfit", "-k 2 -s 4 -e 5 {data}/k3.dgm"),
    ("options", "lemfit_quiet_fepsilon", "lemfit", "-k 3 -s 5 -mi 3 -q -fe 0.01 -qo q.matrix -fo f.matrix {data}/k3.dgm"),
    ("options", "actfit_maxtime0", "actfit", "-k 3 -s 6 -mt 0 -qo q.matrix -fo f.matrix {data}/k3.dgm"),
    # Three markers for four processes: one of them holds none.
    ("dgm", "lemfit_fewer_markers", "lemfit", "-k 2 -s 8 -mi 3 -qo q.matrix -fo f.matrix {made}/three.dgm"),
    ("bed", "lemfit_hapmap3", "lemfit", "-k 3 -s 42 -mi 2 -qo q.matrix -fo f.matrix examples/hapmap3/hapmap3.bed"),
    # More components than the row groups' kernels unroll, 219 rows (the
    # last group short) in pipeline blocks of four rows at four processes.
    ("bed", "actfit_hapmap3_k13", "actfit",
     "-k 13 -s 4 -mi 2 -t 2 -qo q.matrix -fo f.matrix examples/hapmap3/hapmap3.bed"),
    # Markers without a call at the start, in a middle and at the end.
    ("bed", "actfit_all_missing", "actfit", "-k 3 -s 5 -mi 4 -qo q.matrix -fo f.matrix {made}/gaps.bed"),
    ("bed", "actfit_finforce_gaps", "actfit",
     "-k 3 --fin-force {data}/k3_fin_force.txt -s 2 -mi 3 -qo q.matrix -fo f.matrix {made}/gaps.bed"),
    # The accelerated cycle: its step length sums over all of Q and F.
    ("accelerate", "lemfit_accelerate", "lemfit", "-a -k 3 -s 3 -mi 6 -qo q.matrix -fo f.matrix {data}/k3.dgm"),
    ("accelerate", "actfit_accelerate_force", "actfit",
     "--accelerate --force {data}/k3.force -s 9 -mi 5 -qo q.matrix -fo f.matrix {data}/k3.dgm"),
    ("accelerate", "actfit_accelerate_frb_fixedq", "actfit",
     "-a --qin {data}/k3_q.txt --fixed-q --frequency-bounds -s 2 -mi 4 -fo f.matrix {data}/k3.dgm"),
    ("accelerate", "lemfit_accelerate_lgm_finforce", "lemfit",
     "-a -k 3 --fin-force {data}/k3_fin_force.txt -s 4 -mi 4 -qo q.matrix -fo f.matrix {data}/k3.lgm"),
    ("accelerate", "actfit_accelerate_wide_threads", "actfit",
     "-a -k 4 -s 3 -mi 3 -t 2 -qo q.matrix -fo f.matrix {data}/wide.dgm"),
    ("accelerate", "lemfit_accelerate_fewer_markers", "lemfit", "-a -k 2 -s 8 -mi 3 {made}/three.lgm"),
    # The SVD start: each row's sums over the markers go down the processes,
    # the markers' rows are gathered; a process may hold no marker at all.
    ("svd", "actfit_svd_hapmap3", "actfit",
     "--init svd -a -k 3 -s 2 -mi 3 -t 2 -qo q.matrix -fo f.matrix examples/hapmap3/hapmap3.bed"),
    ("svd", "lemfit_svd_dgm", "lemfit", "--init svd -k 3 -s 5 -mi 2 -qo q.matrix -fo f.matrix {data}/k3.dgm"),
    ("svd", "actfit_svd_gaps", "actfit", "--init svd -k 3 -s 1 -mi 2 -qo q.matrix -fo f.matrix {made}/gaps.bed"),
    ("svd", "actfit_svd_fewer_markers", "actfit", "--init svd -k 2 -s 8 -mi 2 -qo q.matrix -fo f.matrix {made}/three.dgm"),
    # Genotype likelihoods: the log-likelihood is one running sum over all cells.
    ("lgm", "actfit_lgm", "actfit", "-k 3 -s 7 -mi 4 -qo q.matrix -fo f.matrix {data}/k3.lgm"),
    ("lgm", "lemfit_lgm_force_frb", "lemfit",
     "--force {data}/k3.force --frequency-bounds -s 5 -mi 3 -qo q.matrix -fo f.matrix {data}/k3.lgm"),
    ("lgm", "actfit_lgm_qin_fin", "actfit", "--qin {data}/k3_q.txt --fin {data}/k3_f.txt -s 12 -mi 2 -qo q.matrix "
     "-fo f.matrix {data}/k3.lgm"),
    ("lgm", "actfit_widelgm_threads", "actfit", "-k 3 -s 2 -mi 2 -t 3 -qo q.matrix -fo f.matrix {data}/wide.lgm"),
    ("lgm", "lemfit_lgm_epsilon_stdout", "lemfit", "-k 2 -s 4 -e 5 {data}/k3.lgm"),
]

# Runs that fail: every process ends with status 1 and the first prints the
# single-process program's message (its name changed). Only the last process
# holds the bad cell of bad_last_column.txt; bad_two.txt has bad cells on the
# first and the last process, and the one named is the first in row order.
#   (group, name, program, arguments, message; None: the single-process program's)
FAILING = [
    ("errors", "bad_cell_last_process", "lemfit", "--fin {made}/bad_last_column.txt -mi 1 {data}/k3.dgm", None),
    ("errors", "bad_cells_two_processes", "actfit", "--fin {made}/bad_two.txt -mi 1 {data}/k3.dgm", None),
    ("errors", "bad_finforce_cell", "actfit", "-k 3 --fin-force {made}/bad_last_column.txt -mi 1 {data}/k3.dgm", None),
    ("errors", "bad_layout_cell_last_process", "actfit", "--fin {made}/bad.3.P -mi 1 {data}/k3.dgm", None),
    ("errors", "ragged_layout", "lemfit", "--fin {made}/ragged.3.P -mi 1 {data}/k3.dgm", None),
    ("errors", "finforce_width", "lemfit", "-k 3 --fin-force {data}/k3_fin_force.txt -mi 1 {data}/k4.dgm", None),
    ("errors", "fin_width", "actfit", "--fin {data}/k3_f.txt -mi 1 {data}/k4.dgm", None),
    ("errors", "truncated_dgm", "lemfit", "-k 3 -mi 1 {made}/truncated.dgm", None),
    ("errors", "truncated_bed", "actfit", "-k 3 -mi 1 {made}/short.bed", None),
    ("refused", "all_missing_bed", "actfit", "-k 3 -mi 1 {made}/empty.bed", None),
    ("refused", "output_path", "lemfit", "-k 3 -mi 1 -qo {made}/no/such/q.matrix {data}/k3.dgm", None),
    ("refused", "bad_option", "actfit", "-k 3 -e -1 {data}/k3.dgm", None),
    ("refused", "extra_argument", "lemfit", "-k 3 {data}/k3.dgm extra", None),
    ("refused", "svd_likelihoods", "actfit", "--init svd -k 3 -mi 1 {data}/k3.lgm", None),
    ("refused", "accelerate_output_path", "actfit", "-a -k 3 -mi 1 -fo {made}/no/such/f.matrix {data}/k3.lgm", None),
    ("errors", "truncated_lgm", "actfit", "-k 3 -mi 1 {made}/truncated.lgm", None),
    ("errors", "uneven_lgm", "lemfit", "-k 3 -mi 1 {made}/uneven.lgm", None),
    # Cells whose likelihoods are all zero, on the last process (row 2) and on
    # the first (row 4): the first in row order of all markers is named.
    ("errors", "impossible_lgm_cells", "actfit", "-q -k 3 -s 1 -mi 2 {made}/impossible.lgm", None),
    ("errors", "impossible_lgm_accelerate", "lemfit", "-a -q -k 3 -s 1 -mi 2 {made}/impossible.lgm", None),
]

_ITERATION_LINE = re.compile(rb"^([0-9]+\t)[^\t\n]*")


def blank_durations(text):
    return b"".join(_ITERATION_LINE.sub(rb"\1-", line) for line in text.splitlines(keepends=True))


def read_matrix(path):
    """The cells of a matrix file (a .dgm's too) as rows of words."""
    with open(path) as f:
        words = f.read().split()
    height, width = int(words[0]), int(words[1])
    return [words[2 + r * width: 2 + (r + 1) * width] for r in range(height)]


def write_matrix(path, rows):
    with open(path, "w") as f:
        f.write(f"{len(rows)} {len(rows[0])}\n")
        for row in rows:
            f.write("\t".join(row) + "\n")


def write_layout(path, rows):
    """tarn admix's layout: rows of blank-separated values, no size line."""
    with open(path, "w") as f:
        for row in rows:
            f.write(" ".join(row) + "\n")


def read_lgm(path):
    """The three blocks of a likelihood genotype matrix as rows of words."""
    with open(path) as f:
        words = f.read().split()
    blocks, at = [], 0
    for _ in range(3):
        height, width = int(words[at]), int(words[at + 1])
        cells = words[at + 2: at + 2 + height * width]
        blocks.append([cells[r * width: (r + 1) * width] for r in range(height)])
        at += 2 + height * width
    return blocks


def write_lgm(path, blocks):
    with open(path, "w") as f:
        for rows in blocks:
            f.write(f"{len(rows)} {len(rows[0])}\n")
            for row in rows:
                f.write("\t".join(row) + "\n")


def write_bed(prefix, rows):
    """A SNP-major PLINK fileset of the calls (codes '0' to '2', else missing)."""
    height, width = len(rows), len(rows[0])
    bits = {"0": 3, "1": 2, "2": 0}
    with open(prefix + ".bed", "wb") as f:
        f.write(bytes([0x6C, 0x1B, 0x01]))
        for j in range(width):
            block = bytearray((height + 3) // 4)
            for i in range(height):
                block[i // 4] |= bits.get(rows[i][j], 1) << (2 * (i % 4))
            f.write(bytes(block))
    with open(prefix + ".fam", "w") as f:
        for i in range(height):
            f.write(f"f{i} i{i} 0 0 0 -9\n")
    with open(prefix + ".bim", "w") as f:
        for j in range(width):
            f.write(f"1 m{j} 0 {j + 1} A G\n")


def make_inputs(made):
    """Inputs made from the fixtures: kept small, and out of the repository."""
    k3 = read_matrix(os.path.join(DATA, "k3.dgm"))
    write_matrix(os.path.join(made, "three.dgm"), [row[:3] for row in k3])
    with open(os.path.join(DATA, "k3.dgm")) as f:
        text = f.read()
    with open(os.path.join(made, "truncated.dgm"), "w") as f:
        f.write(text[: len(text) * 2 // 3])
    gap = ["3"]
    gaps = [gap + row[:77] + gap + gap + row[77:] + gap for row in k3]
    write_bed(os.path.join(made, "gaps"), gaps)
    write_bed(os.path.join(made, "short"), k3)
    with open(os.path.join(made, "short.bed"), "r+b") as f:
        f.truncate(3 + 8 * 150)
    write_bed(os.path.join(made, "empty"), [["3"] * 5 for _ in range(6)])
    f_rows = read_matrix(os.path.join(DATA, "k3_f.txt"))
    bad = [list(row) for row in f_rows]
    bad[1][-1] = "1.5"
    write_matrix(os.path.join(made, "bad_last_column.txt"), bad)
    two = [list(row) for row in f_rows]
    two[2][0] = "-0.25"
    two[1][-1] = "2"
    write_matrix(os.path.join(made, "bad_two.txt"), two)
    write_layout(os.path.join(made, "k3.3.Q"), read_matrix(os.path.join(DATA, "k3_q.txt")))
    p_rows = [list(column) for column in zip(*f_rows)]
    write_layout(os.path.join(made, "k3.3.P"), p_rows)
    p_rows[-1][1] = "0"
    write_layout(os.path.join(made, "bad.3.P"), p_rows)
    write_layout(os.path.join(made, "ragged.3.P"), p_rows[:50] + [p_rows[50][:2]] + p_rows[51:])
    blocks = read_lgm(os.path.join(DATA, "k3.lgm"))
    write_lgm(os.path.join(made, "three.lgm"), [[row[:3] for row in block] for block in blocks])
    with open(os.path.join(DATA, "k3.lgm")) as f:
        text = f.read()
    with open(os.path.join(made, "truncated.lgm"), "w") as f:
        f.write(text[: len(text) * 5 // 6])
    write_lgm(os.path.join(made, "uneven.lgm"), [blocks[0], blocks[1], [row[:-1] for row in blocks[2]]])
    impossible = [[list(row) for row in block] for block in blocks]
    for block in impossible:
        block[1][-2] = "0"
        block[3][1] = "0"
    write_lgm(os.path.join(made, "impossible.lgm"), impossible)


def mpi_environment():
    env = dict(os.environ)
    # Shared memory and self only: no network probing, quick and quiet in a
    # container; no single-copy mechanism, which needs ptrace rights.
    env["OMPI_MCA_btl"] = "self,vader"
    env["OMPI_MCA_btl_vader_single_copy_mechanism"] = "none"
    return env


def mpirun_command(options, processes, command):
    line = [options.mpirun, "-q", "--oversubscribe", "--bind-to", "none", "-np", str(processes)]
    if os.geteuid() == 0:
        line.append("--allow-run-as-root")
    return line + command


def expand(arguments, made):
    return arguments.format(data=DATA, made=made).split()


def run(command, env=None):
    """Runs command in a fresh folder; returns (status, stdout, stderr, {file: bytes})."""
    with tempfile.TemporaryDirectory(prefix="mpi-run-") as work:
        os.symlink(os.path.join(REPO_DIR, "examples"), os.path.join(work, "examples"))
        try:
            done = subprocess.run(command, cwd=work, stdin=subprocess.DEVNULL, capture_output=True,
                                  timeout=RUN_TIMEOUT_SECONDS, env=env)
        except subprocess.TimeoutExpired:
            return None, b"", f"timed out after {RUN_TIMEOUT_SECONDS} s".encode(), {}
        return done.returncode, blank_durations(done.stdout), done.stderr, files_of(work)


def files_of(work):
    """The files a run left in work (its examples link aside), by name."""
    files = {}
    for name in sorted(os.listdir(work)):
        path = os.path.join(work, name)
        if name != "examples" and os.path.isfile(path):
            with open(path, "rb") as f:
                files[name] = f.read()
    return files


def check_same_output(options, group, made, failures):
    cases = [c for c in SAME_OUTPUT if c[0] == group]
    env = mpi_environment()
    for _, name, program, arguments in cases:
        words = expand(arguments, made)
        single = os.path.join(options.build, "src", program, program)
        expected = run([single] + words)
        if expected[0] != 0 or expected[2]:
            failures.append(f"{name}: the single-process run failed: {expected[2].decode(errors='replace')}")
            continue
        if not expected[3] and b"Matrix]" not in expected[1]:
            failures.append(f"{name}: the single-process run wrote no result")
        mpi = os.path.join(options.build, "src", program + "_mpi", program + "-mpi")
        for processes in PROCESS_COUNTS:
            got = run(mpirun_command(options, processes, [mpi] + words), env)
            label = f"{name} at {processes} processes"
            if got[0] != 0 or got[2]:
                failures.append(f"{label}: status {got[0]}, stderr {got[2].decode(errors='replace')!r}")
            elif got[1] != expected[1]:
                failures.append(f"{label}: standard output differs from {program}'s")
            elif got[3] != expected[3]:
                failures.append(f"{label}: files differ from {program}'s: {sorted(got[3])} against "
                                f"{sorted(expected[3])}")
        print(f"{name}: compared at {', '.join(map(str, PROCESS_COUNTS))} processes", flush=True)


def run_each_status(options, processes, command, env, runner):
    """Runs command under mpirun with runner(line, env), which returns
    (status, stdout, stderr, files); returns that and each process's own
    status by rank."""
    # mpirun ends the other processes as soon as one ends with an error;
    # told not to, it lets each of them leave its own status, so that every
    # one is seen to end with 1 by itself.
    with tempfile.TemporaryDirectory(prefix="mpi-status-") as statuses:
        wrapper = ['/bin/sh', '-c', '"$0" "$@"; s=$?; echo $s > "$TARN_STATUS_DIR/$OMPI_COMM_WORLD_RANK"; '
                   'exit $s'] + command
        own = dict(env, TARN_STATUS_DIR=statuses, OMPI_MCA_orte_abort_on_non_zero_status="0")
        got = runner(mpirun_command(options, processes, wrapper), own)
        codes = {}
        for rank in sorted(os.listdir(statuses)):
            with open(os.path.join(statuses, rank)) as f:
                codes[rank] = f.read().strip()
    return got, codes


def failed_run_problem(got, codes, processes, message, report=b""):
    """What is wrong with a run that must end every process with status 1,
    print message once and nothing else (but report, on standard output);
    None when nothing is."""
    if got[0] is None:
        return got[2].decode()
    if len(codes) != processes or any(code != "1" for code in codes.values()):
        return f"process statuses {codes}"
    if got[2].decode(errors="replace") != message:
        return f"printed {got[2].decode(errors='replace')!r}, expected {message!r}"
    if got[1] != report or got[3]:
        return "printed or wrote something besides the message"
    return None


def check_failing(options, group, made, failures):
    env = mpi_environment()
    cases = [c for c in FAILING if c[0] == group]
    for _, name, program, arguments, message in cases:
        words = expand(arguments, made)
        if message is None:
            single = os.path.join(options.build, "src", program, program)
            expected = run([single] + words)
            if expected[0] != 1:
                failures.append(f"{name}: the single-process run did not fail with status 1")
                continue
            message = expected[2].decode().replace(program, program + "-mpi")
        else:
            message = message.format(data=DATA, made=made)
        mpi = os.path.join(options.build, "src", program + "_mpi", program + "-mpi")
        for processes in PROCESS_COUNTS:
            got, codes = run_each_status(options, processes, [mpi] + words, env, run)
            failure = failed_run_problem(got, codes, processes, message)
            if failure:
                failures.append(f"{name} at {processes} processes: {failure}")
        # As users start it, mpirun itself ends with status 1 and adds nothing
        # (it takes a second to end the others: once a group is enough).
        if name == cases[0][1]:
            got = run(mpirun_command(options, 3, [mpi] + words), env)
            if got[0] != 1 or got[2].decode(errors="replace") != message:
                failures.append(f"{name} under a plain mpirun: status {got[0]}, "
                                f"printed {got[2].decode(errors='replace')!r}")
        print(f"{name}: failed as expected at {', '.join(map(str, PROCESS_COUNTS))} processes", flush=True)


def check_help(options, failures):
    """--help and --version are the single-process program's under the MPI name, printed once."""
    env = mpi_environment()
    for program in ("lemfit", "actfit"):
        single = os.path.join(options.build, "src", program, program)
        mpi = os.path.join(options.build, "src", program + "_mpi", program + "-mpi")
        for flag in ("--help", "--version"):
            expected = run([single, flag])[1].replace(program.encode(), (program + "-mpi").encode())
            got = run(mpirun_command(options, 3, [mpi, flag, "-k", "3"]), env)
            if got[0] != 0 or got[1] != expected or got[2]:
                failures.append(f"{program}-mpi {flag} at 3 processes: status {got[0]}, output differs")
    print("--help and --version compared", flush=True)


def run_group(doc, groups, check, make=make_inputs):
    """The main of a test script: parses --build, --mpirun and a group of
    groups, runs check(options, group, made, failures) with the inputs
    make(made) made in made, and reports."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--build", required=True, help="the build folder")
    parser.add_argument("--mpirun", required=True, help="the mpirun to start the programs with")
    parser.add_argument("group", choices=sorted(groups))
    options = parser.parse_args()
    # The runs start in folders of their own.
    options.build = os.path.abspath(options.build)
    failures = []
    made = tempfile.mkdtemp(prefix="mpi-inputs-")
    try:
        make(made)
        check(options, options.group, made, failures)
    finally:
        shutil.rmtree(made)
    for failure in failures:
        print("FAIL " + failure)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


def check_group(options, group, made, failures):
    if group in {c[0] for c in FAILING}:
        check_failing(options, group, made, failures)
        if group == "refused":
            check_help(options, failures)
    else:
        check_same_output(options, group, made, failures)


def main():
    return run_group(__doc__, {c[0] for c in SAME_OUTPUT} | {c[0] for c in FAILING}, check_group)


if __name__ == "__main__":
    sys.exit(main())
