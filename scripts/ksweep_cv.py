"""Cross-validation on hard calls: the observed cells of a .dgm split into
folds, masked copies of G with one fold set to missing, and the binomial
deviance of the held-out genotypes under a fitted Q and F."""

import numpy

from ksweep_matrix import SweepError, replace_atomically

_WHITE = numpy.array([ord(c) for c in " \t\n\r\v\f"], dtype=numpy.uint8)
MISSING = ord("3")


def read_dgm(path):
    """G's codes as an I x J array of uint8: 0, 1, 2, or 3 for missing (any
    other character the programs treat as missing too)."""
    try:
        with open(path, "rb") as handle:
            data = handle.read()
    except OSError:
        raise SweepError("failed to open genotype matrix '%s'" % path)
    header = data.split(None, 2)
    try:
        height, width = int(header[0]), int(header[1])
    except (IndexError, ValueError):
        raise SweepError("failed to read genotype matrix '%s': failed to parse matrix size" % path)
    if height <= 0 or width <= 0:
        raise SweepError("genotype matrix '%s' is empty" % path)
    body = numpy.frombuffer(header[2] if len(header) > 2 else b"", dtype=numpy.uint8)
    cells = body[~numpy.isin(body, _WHITE)]
    if cells.size < height * width:
        raise SweepError("genotype matrix '%s' has %d cells, but its size line promises %d x %d"
                         % (path, cells.size, height, width))
    codes = cells[:height * width] - ord("0")
    codes[codes > 2] = 3
    return codes.reshape(height, width)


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
    text = codes + ord("0")
    text[fold == held_out] = MISSING
    lines = numpy.empty((codes.shape[0], codes.shape[1] + 1), dtype=numpy.uint8)
    lines[:, :-1] = text
    lines[:, -1] = ord("\n")

    def write(stream):
        stream.write(b"%d %d\n" % codes.shape)
        stream.write(lines.tobytes())

    replace_atomically(path, write)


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
