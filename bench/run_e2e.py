#!/usr/bin/env python3
"""End-to-end benchmark of lemfit and actfit.

Simulates genotype files with tarn-simulate, runs each program for a few
iterations per size and K under /usr/bin/time -v, and writes a Markdown
table of seconds per iteration, nanoseconds per genotype cell per iteration
and peak resident memory. Optionally also times both programs on a real
.dgm until they reach a given log-likelihood.

    bench/run_e2e.py --build build-release --out bench/results.md
    bench/run_e2e.py --build build-release --quick        # smallest size only
    bench/run_e2e.py --build build-release --hm3 ../shared/data/hapmap3_flashpca/hm3.dgm

Use a Release build. Generated data goes to <build>/bench-data (kept between
runs, never in the source tree).
"""

import argparse
import os
import re
import subprocess
import sys
import time

SIZES = [(500, 10000), (1000, 20000), (2000, 40000)]
KS = [3, 5, 10]
PROGRAMS = ["lemfit", "actfit"]


def simulate(build, data_dir, individuals, markers, k, kind):
    path = os.path.join(data_dir, f"sim_{individuals}x{markers}_k{k}.{kind}")
    if not os.path.exists(path):
        subprocess.run([os.path.join(build, "bench", "tarn-simulate"), "-i", str(individuals), "-j", str(markers),
                        "-k", str(k), "-s", "1", "--missing", "0.01", f"--{kind}", path], check=True)
    return path


def run_program(build, program, g_path, k, iterations):
    """Runs one fit; returns (mean seconds of iterations 1.., peak RSS in bytes)."""
    exe = os.path.join(build, "src", program, program)
    out_dir = os.path.dirname(g_path)
    command = ["/usr/bin/time", "-v", exe, "-k", str(k), "-s", "1", "-mi", str(iterations), g_path,
               "-qo", os.path.join(out_dir, "q.out"), "-fo", os.path.join(out_dir, "f.out")]
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed:\n{result.stderr}")
    durations = []
    for line in result.stdout.splitlines():
        fields = line.split("\t")
        if len(fields) == 4 and fields[0].isdigit() and int(fields[0]) >= 1:
            durations.append(float(fields[1]))
    rss_kb = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr).group(1))
    return sum(durations) / len(durations), rss_kb * 1024


def time_to_reach(build, program, g_path, k, seed, target, limit_seconds):
    """Wall seconds from start until a table line reaches target, or None."""
    exe = os.path.join(build, "src", program, program)
    out_dir = os.path.dirname(os.path.abspath(g_path))
    command = [exe, "-k", str(k), "-s", str(seed), "-mi", "100000", g_path,
               "-qo", "/dev/null", "-fo", "/dev/null"]
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, text=True, cwd=out_dir)
    reached = None
    iterations = None
    last = None
    try:
        for line in process.stdout:
            fields = line.rstrip("\n").split("\t")
            if len(fields) >= 3 and fields[0].isdigit():
                last = float(fields[2])
                if last >= target:
                    reached = time.monotonic() - start
                    iterations = int(fields[0])
                    break
            if time.monotonic() - start > limit_seconds:
                break
    finally:
        process.kill()
        process.wait()
    return reached, iterations, last


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="a Release build directory")
    parser.add_argument("--out", default=None, help="Markdown file for the table (default: standard output)")
    parser.add_argument("--iterations", type=int, default=3)
    parser.add_argument("--quick", action="store_true", help="only the smallest size")
    parser.add_argument("--hm3", default=None, help="a real .dgm to time until --target is reached at K = 3")
    parser.add_argument("--target", type=float, default=-17181308.5)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--limit", type=float, default=600.0, help="seconds allowed per program for --hm3")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    data_dir = os.path.join(build, "bench-data")
    os.makedirs(data_dir, exist_ok=True)
    sizes = SIZES[:1] if args.quick else SIZES

    rows = []
    cases = [(i, j, k, "dgm") for (i, j) in sizes for k in KS]
    cases += [(i, j, 3, "lgm") for (i, j) in sizes[:2]]
    for individuals, markers, k, kind in cases:
        g_path = simulate(build, data_dir, individuals, markers, k, kind)
        for program in PROGRAMS:
            seconds, rss = run_program(build, program, g_path, k, args.iterations)
            cells = individuals * markers
            rows.append((program, kind, individuals, markers, k, seconds, seconds / cells * 1e9, rss / 2**20,
                         rss / cells))
            print(f"{program} {kind} {individuals}x{markers} K={k}: {seconds:.3f} s/iter, "
                  f"{seconds / cells * 1e9:.1f} ns/cell, {rss / 2**20:.0f} MiB", file=sys.stderr)
        if kind == "lgm" or individuals * markers > 20_000_000:
            os.remove(g_path)  # large files are quick to simulate again

    lines = ["| program | G | I x J | K | s / iteration | ns / cell / iteration | peak RSS (MiB) | bytes / cell |",
             "|---|---|---|---:|---:|---:|---:|---:|"]
    for program, kind, individuals, markers, k, seconds, ns, mib, per_cell in rows:
        lines.append(f"| {program} | .{kind} | {individuals} x {markers} | {k} | {seconds:.3f} | {ns:.1f} | "
                     f"{mib:.0f} | {per_cell:.1f} |")

    if args.hm3:
        lines += ["", f"Time to reach a log-likelihood of {args.target} on {os.path.basename(args.hm3)}, "
                      f"K = 3, seed {args.seed} (wall clock from start, reading included):", ""]
        lines += ["| program | seconds | iterations | log-likelihood reached |", "|---|---:|---:|---:|"]
        for program in PROGRAMS:
            seconds, iterations, last = time_to_reach(build, program, args.hm3, 3, args.seed, args.target,
                                                      args.limit)
            if seconds is None:
                lines.append(f"| {program} | not reached in {args.limit:.0f} s | - | {last} |")
            else:
                lines.append(f"| {program} | {seconds:.1f} | {iterations} | {last} |")
            print(lines[-1], file=sys.stderr)

    text = "\n".join(lines) + "\n"
    if args.out:
        with open(args.out, "w") as out:
            out.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
