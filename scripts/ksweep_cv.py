"""Cross-validation on hard calls: the observed cells of a .dgm split into
folds, masked copies of G with one fold set to missing, and the binomial
deviance of the held-out genotypes under a fitted Q and F."""

import numpy

import tarn_formats
from ksweep_fit import SweepError


def assign_folds(codes, folds, seed):
    """Fold number (0 .. folds-1) of every observed cell, -1 for missing ones.
    The observed cells are shuffled by a generator seeded with seed and dealt
    out in turn, so the folds differ in size by at most one cell."""
    flat = codes.reshape(-1)
    observed = numpy.flatnonzero(flat < 3)
    if observed.size < folds:
        raise SweepError("G has %d observed genotypes, fewer than the %d folds" % (observed.size, folds))
    order = numpy.random.default_rng(seed).permutation(observed.size)
    fold = numpy.full(flat.size, -1, dtype=numpy.int8)
    fold[observed[order]] = numpy.arange(observed.size) % folds
    return fold.reshape(codes.shape)


def write_masked(path, codes, fold, held_out):
    """G with the cells of fold held_out set to the missing code, one row per
    line without separators."""
    masked = codes.copy()
    masked[fold == held_out] = tarn_formats.MISSING
    data = tarn_formats.format_dgm(masked)
    tarn_formats.replace_atomically(path, lambda stream: stream.write(data))


def deviance(n, mu):
    """n log(n / mu) + (2 - n) log((2 - n) / (2 - mu)) per cell, with
    0 log 0 = 0: n held-out copies, mu = 2 (QF)_ij their expectation."""
    n = numpy.asarray(n, dtype=float)
    mu = numpy.asarray(mu, dtype=float)
    with numpy.errstate(divide="ignore", invalid="ignore"):
        first = numpy.where(n > 0, n * numpy.log(n / mu), 0.0)
        second = numpy.where(n < 2, (2 - n) * numpy.log((2 - n) / (2 - mu)), 0.0)
    return first + second


def held_out_deviance(codes, fold, held_out, q, f, chunk=1 << 20):
    """The sum of the deviances of fold held_out's cells under Q and F, and
    their number. Summed in a fixed order of chunks, so the figure is the
    same however the sweep was run."""
    cells = numpy.flatnonzero(fold.reshape(-1) == held_out)
    width = codes.shape[1]
    flat = codes.reshape(-1)
    total = 0.0
    for start in range(0, cells.size, chunk):
        part = cells[start:start + chunk]
        rows, columns = part // width, part % width
        mu = 2.0 * numpy.einsum("nk,kn->n", q[rows], f[:, columns])
        total += float(numpy.sum(deviance(flat[part], mu)))
    return total, int(cells.size)
