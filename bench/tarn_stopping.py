#!/usr/bin/python3
"""How far from the optimum each tolerance of tarn admix's stopping rule
stops: the same seed's fit at tolerances 1e-5 .. 1e-10 against the fit at
1e-13, as iterations, seconds and the largest difference in Q and P; for
simulated data also the distance to the true Q.

    bench/tarn_stopping.py TARN INPUT K [TRUE_Q] [extra tarn options...]

Prints one Markdown table row per tolerance."""

import itertools
import os
import re
import subprocess
import sys
import tempfile
import time

import numpy


def fit(tarn, data, k, tolerance, folder, extra):
    prefix = os.path.join(folder, "t%g" % tolerance)
    start = time.monotonic()
    run = subprocess.run([tarn, "admix", data, str(k), "-o", prefix, "--tolerance", str(tolerance),
                          "-mi", "100000"] + extra, capture_output=True, text=True, check=True)
    seconds = time.monotonic() - start
    iterations = int(re.search(r"after (\d+) iteration", run.stdout).group(1))
    lle = float(re.search(r"log-likelihood (\S+)", run.stdout).group(1))
    q = numpy.loadtxt(prefix + ".%d.Q" % k, ndmin=2)
    p = numpy.loadtxt(prefix + ".%d.P" % k, ndmin=2)
    return iterations, seconds, lle, q, p


def distance_to_truth(q, truth):
    best = None
    for order in itertools.permutations(range(q.shape[1])):
        rmse = float(numpy.sqrt(numpy.mean((q[:, order] - truth) ** 2)))
        best = rmse if best is None else min(best, rmse)
    return best


def main(argv):
    tarn, data, k = argv[1], argv[2], int(argv[3])
    truth = None
    extra = argv[4:]
    if extra and not extra[0].startswith("-"):
        truth = numpy.loadtxt(extra[0], skiprows=1, ndmin=2)
        extra = extra[1:]
    with tempfile.TemporaryDirectory() as folder:
        _, _, lle_ref, q_ref, p_ref = fit(tarn, data, k, 1e-13, folder, extra)
        print("| tolerance | iterations | s | lle - lle(1e-13) | max abs dQ | max abs dP |%s"
              % (" RMSE(Q, true Q) |" if truth is not None else ""))
        print("|---:|---:|---:|---:|---:|---:|%s" % ("---:|" if truth is not None else ""))
        for tolerance in (1e-5, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10, 1e-13):
            iterations, seconds, lle, q, p = fit(tarn, data, k, tolerance, folder, extra)
            row = "| %g | %d | %.1f | %.3g | %.2g | %.2g |" % (
                tolerance, iterations, seconds, lle - lle_ref, numpy.abs(q - q_ref).max(),
                numpy.abs(p - p_ref).max())
            if truth is not None:
                row += " %.4f |" % distance_to_truth(q, truth)
            print(row, flush=True)


if __name__ == "__main__":
    main(sys.argv)
