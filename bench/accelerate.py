#!/usr/bin/env python3
"""Plain against --accelerate: iterations and seconds to a target log-likelihood.

For each seed, runs the program plain and then with --accelerate (one after
the other, so both see the same machine load), each until --epsilon stops it,
and prints a Markdown table: final log-likelihood, table lines, evaluations of
the iteration (one per plain line, three per accelerated line) and seconds
until the target is first reached, with the ratio plain / accelerated. The
target is --target, or each seed's plain final value less --slack where the
plain run ends below --target.

    bench/accelerate.py --build build-release --g ../shared/data/hapmap3_flashpca/hm3.dgm \\
        --k 3 --seeds 1 2 3 4 5 --target -17181308.5
"""

import argparse
import os
import subprocess
import time


def run(build, program, g_path, k, seed, accelerate, epsilon, max_lines, extra):
    """Returns [(line, wall seconds since start, log-likelihood)] and the output."""
    exe = os.path.join(build, "src", program, program)
    command = [exe, "-k", str(k), "-s", str(seed), "-e", str(epsilon), "-mi", str(max_lines), g_path,
               "-qo", "/dev/null", "-fo", "/dev/null"] + extra
    if accelerate:
        command.insert(1, "--accelerate")
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
    rows = []
    for line in process.stdout:
        fields = line.rstrip("\n").split("\t")
        if len(fields) >= 3 and fields[0].isdigit():
            rows.append((int(fields[0]), time.monotonic() - start, float(fields[2])))
    if process.wait() != 0:
        raise RuntimeError(f"{' '.join(command)} failed")
    return rows


def reach(rows, target, maps_per_line):
    for line, seconds, lle in rows:
        if lle >= target:
            return line * maps_per_line, seconds
    return None, None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build-release")
    parser.add_argument("--program", default="actfit")
    parser.add_argument("--g", required=True, help="genotype matrix")
    parser.add_argument("--k", type=int, default=3)
    parser.add_argument("--seeds", type=int, nargs="+", default=[1, 2, 3, 4, 5])
    parser.add_argument("--target", type=float, default=None)
    parser.add_argument("--slack", type=float, default=0.01)
    parser.add_argument("--epsilon", type=float, default=1e-3)
    parser.add_argument("--max-lines", type=int, default=800)
    parser.add_argument("--extra", default="", help="more arguments for both runs, e.g. '-t 8'")
    args = parser.parse_args()
    extra = args.extra.split()

    print(f"{args.program}, {os.path.basename(args.g)}, K = {args.k}, epsilon {args.epsilon} {args.extra}".rstrip())
    print()
    print("| seed | run | final log-likelihood | lines | maps to target | seconds to target | maps ratio | seconds ratio |")
    print("|---:|---|---:|---:|---:|---:|---:|---:|")
    for seed in args.seeds:
        plain = run(args.build, args.program, args.g, args.k, seed, False, args.epsilon, args.max_lines, extra)
        fast = run(args.build, args.program, args.g, args.k, seed, True, args.epsilon, args.max_lines, extra)
        target = args.target
        if target is None or plain[-1][2] < target:
            target = plain[-1][2] - args.slack
        p_maps, p_sec = reach(plain, target, 1)
        a_maps, a_sec = reach(fast, target, 3)
        for name, rows, maps, sec in (("plain", plain, p_maps, p_sec), ("accelerated", fast, a_maps, a_sec)):
            ratio_maps = f"{p_maps / a_maps:.2f}" if name == "accelerated" and p_maps and a_maps else ""
            ratio_sec = f"{p_sec / a_sec:.2f}" if name == "accelerated" and p_sec and a_sec else ""
            print(f"| {seed} | {name} | {rows[-1][2]:.2f} | {rows[-1][0]} | {maps if maps else 'not reached'} | "
                  f"{f'{sec:.1f}' if sec else '-'} | {ratio_maps} | {ratio_sec} |", flush=True)
        print(f"| {seed} | target | {target:.2f} | | | | | |", flush=True)


if __name__ == "__main__":
    main()
