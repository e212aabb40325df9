"""Matrix files as the fitting programs read and write them: the height, the
width, then the cells; written one row per line, tab-separated, in scientific
notation with 16 digits, through a temporary file so that an interrupted
write never leaves a half file under the final name."""

import os
import tempfile

import numpy


class SweepError(Exception):
    """A failure the sweep reports as one line on standard error."""


def read_matrix(path):
    try:
        with open(path, "rb") as handle:
            tokens = handle.read().split()
    except OSError:
        raise SweepError("failed to open matrix '%s'" % path)
    try:
        height, width = int(tokens[0]), int(tokens[1])
        cells = numpy.array(tokens[2:2 + height * width], dtype=float)
    except (IndexError, ValueError):
        raise SweepError("failed to read matrix '%s'" % path)
    if cells.size != height * width or not numpy.all(numpy.isfinite(cells)):
        raise SweepError("failed to read matrix '%s'" % path)
    return cells.reshape(height, width)


def replace_atomically(path, write):
    """Calls write(handle) on a temporary file beside path, then renames it."""
    directory = os.path.dirname(path) or "."
    handle, temporary = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", dir=directory)
    try:
        with os.fdopen(handle, "wb") as stream:
            write(stream)
        os.chmod(temporary, 0o666 & ~_umask())
        os.replace(temporary, path)
    except BaseException:
        if os.path.exists(temporary):
            os.unlink(temporary)
        raise


def write_matrix(path, matrix):
    matrix = numpy.asarray(matrix, dtype=float)

    def write(stream):
        stream.write(b"%d %d\n" % matrix.shape)
        for row in matrix:
            stream.write(("\t".join("%.16e" % value for value in row) + "\n").encode())

    replace_atomically(path, write)


def write_text(path, text):
    replace_atomically(path, lambda stream: stream.write(text.encode()))


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask
