"""The suite's file formats as every Python tool reads and writes them:
matrix files, .dgm genotypes, label and component-name files, the tables the
fitting programs print (lemfit/actfit's iteration table; mvgfit's iteration
table, result blocks and parameter tables; the blocks of its residuals
file), the record tarn writes of each fit, and Newick trees.

Every reader raises FormatError with a one-line message naming the file;
every writer goes through a temporary file beside the target, made with the
user's umask, so that an interrupted write never leaves a half file under
the final name and a failed one leaves the old file as it was."""

import contextlib
import json
import math
import os
import signal
import tempfile

import numpy


class FormatError(Exception):
    """A file that is not what it should be; the message is one line."""


# -- writing -----------------------------------------------------------------

def umask():
    """The process's umask, read without changing it for longer than the call."""
    mask = os.umask(0)
    os.umask(mask)
    return mask


# A hidden temporary beside its target: "." + the target's name + ".tmp-" +
# a random part.
def temporary_prefix(path):
    return "." + os.path.basename(path) + ".tmp-"


class _Temporaries:
    """The temporaries this process is writing at the moment, so that a
    signal handler can remove them before the process ends."""

    def __init__(self):
        self.paths = set()

    def remove_all(self):
        for path in list(self.paths):
            try:
                os.unlink(path)
            except OSError:
                pass
            self.paths.discard(path)


temporaries = _Temporaries()


_TERMINATING = {signal.SIGTERM, signal.SIGHUP, signal.SIGINT}


@contextlib.contextmanager
def _signals_held():
    """Terminating signals wait until the block ends, so that a handler
    raising an exception cannot fall between two steps that belong
    together."""
    held = signal.pthread_sigmask(signal.SIG_BLOCK, _TERMINATING)
    try:
        yield
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, held)


def replace_atomically(path, write):
    """Calls write(stream) on a binary temporary beside path, then renames it
    over path with the mode a new file gets under the user's umask."""
    directory = os.path.dirname(path) or "."
    # A temporary is known from the moment it exists, so that whatever stops
    # the process afterwards can remove it.
    with _signals_held():
        handle, temporary = tempfile.mkstemp(prefix=temporary_prefix(path), dir=directory)
        temporaries.paths.add(temporary)
    try:
        with os.fdopen(handle, "wb") as stream:
            write(stream)
            stream.flush()
            os.fsync(stream.fileno())
        os.chmod(temporary, 0o666 & ~umask())
        os.replace(temporary, path)
    except BaseException:
        if os.path.exists(temporary):
            os.unlink(temporary)
        raise
    finally:
        temporaries.paths.discard(temporary)


def write_text(path, text):
    replace_atomically(path, lambda stream: stream.write(text.encode()))


def remove_stale_temporaries(directory, targets=None):
    """Removes the hidden temporaries that a killed writer left in
    directory: those of the named targets (also in the form "." + target +
    "." + random part that earlier versions wrote), or, without targets, in a
    directory that only the tool writes, every hidden file. Returns their
    names. Only for a directory no other process is writing into."""
    removed = []
    try:
        names = sorted(os.listdir(directory))
    except OSError:
        return removed
    for name in names:
        if not name.startswith("."):
            continue
        if targets is not None and not any(name.startswith("." + target + ".") for target in targets):
            continue
        path = os.path.join(directory, name)
        if os.path.isfile(path) and not os.path.islink(path):
            try:
                os.unlink(path)
                removed.append(name)
            except OSError:
                pass
    return removed


# -- matrix files ----------------------------------------------------------

def _count(token):
    if not token.isdigit():
        raise ValueError(token)
    return int(token)


def read_matrix(path):
    """A matrix file as the programs read it (white-space separated: the
    height, the width, then the cells; anything after the last cell is
    ignored) as a float array."""
    try:
        with open(path, "rb") as handle:
            tokens = handle.read().split()
    except OSError:
        raise FormatError("failed to open matrix '%s'" % path)
    try:
        height, width = _count(tokens[0].decode("ascii")), _count(tokens[1].decode("ascii"))
    except (IndexError, ValueError, UnicodeDecodeError):
        raise FormatError("failed to read matrix '%s': failed to parse matrix size" % path)
    if (height == 0) != (width == 0):
        raise FormatError("failed to read matrix '%s': invalid matrix size [%dx%d]" % (path, height, width))
    cells = tokens[2:2 + height * width]
    try:
        values = numpy.array(cells, dtype=float)
        bad = numpy.flatnonzero(~numpy.isfinite(values))
        first = int(bad[0]) if bad.size else (len(cells) if len(cells) < height * width else None)
    except ValueError:
        first = next(n for n, cell in enumerate(cells) if not _finite(cell))
    if first is not None:
        raise FormatError("failed to read matrix '%s': failed to parse matrix value at cell [%d,%d]"
                          % (path, first // width + 1, first % width + 1))
    return values.reshape(height, width)


def read_plain_matrix(path, width):
    """A .Q or .P file of the field's plain layout (rows of width numbers
    separated by white space, no size line) as a float array."""
    try:
        with open(path, "rb") as handle:
            rows = handle.read().splitlines()
    except OSError:
        raise FormatError("failed to open matrix '%s'" % path)
    values = []
    for number, row in enumerate(rows, 1):
        fields = row.split()
        if len(fields) != width or not all(_finite(field) for field in fields):
            raise FormatError("failed to read matrix '%s': line %d does not hold %d numbers" % (path, number, width))
        values.append([float(field) for field in fields])
    return numpy.array(values, dtype=float).reshape(len(values), width)


def _has_size_line(path):
    """Whether a matrix file begins with the programs' size line (two
    counts alone on the first line) rather than the field's first row of
    numbers, which never are two bare counts: the rows are proportions
    written with decimals."""
    try:
        with open(path, "rb") as handle:
            first = handle.readline().split()
    except OSError:
        raise FormatError("failed to open matrix '%s'" % path)
    return len(first) == 2 and all(token.isdigit() for token in first)


def _read_either_layout(path, transposed):
    if _has_size_line(path):
        return read_matrix(path)
    try:
        with open(path, "rb") as handle:
            first = handle.readline().split()
    except OSError:
        raise FormatError("failed to open matrix '%s'" % path)
    width = len(first)
    if width == 0 or not all(_finite(token) for token in first):
        raise FormatError("failed to read matrix '%s': neither a size line nor a row of numbers on line 1" % path)
    matrix = read_plain_matrix(path, width)
    return matrix.T.copy() if transposed else matrix


def read_q(path):
    """Q (individuals x K) from a matrix file as the programs write it, or
    from a .Q of the field's layout (no size line) as tarn admix writes it."""
    return _read_either_layout(path, False)


def read_f(path):
    """F (K x markers) from a matrix file as the programs write it, or from
    a .P of the field's layout, which holds F transposed (markers x K)
    without a size line, as tarn admix writes it."""
    return _read_either_layout(path, True)


def format_plain_matrix(matrix):
    """The field's plain .Q/.P layout that read_plain_matrix reads: one row
    a line, six decimals separated by spaces, no size line."""
    return "".join(" ".join("%.6f" % value for value in row) + "\n" for row in matrix)


def _finite(token):
    try:
        return math.isfinite(float(token))
    except ValueError:
        return False


def format_matrix(matrix):
    """The text the programs write: the size line, then one row per line,
    tab-separated, in scientific notation with 16 digits."""
    matrix = numpy.asarray(matrix, dtype=float)
    lines = ["%d %d" % matrix.shape]
    lines.extend("\t".join("%.16e" % value for value in row) for row in matrix)
    return "\n".join(lines) + "\n"


def write_matrix(path, matrix):
    write_text(path, format_matrix(matrix))


# -- .dgm genotypes ------------------------------------------------------------

_WHITE = numpy.array([ord(c) for c in " \t\n\r\v\f"], dtype=numpy.uint8)
MISSING = 3


def read_dgm(path):
    """G's codes as an I x J array of uint8: 0, 1, 2, or 3 for missing (any
    other character the programs treat as missing too)."""
    try:
        with open(path, "rb") as handle:
            data = handle.read()
    except OSError:
        raise FormatError("failed to open genotype matrix '%s'" % path)
    header = data.split(None, 2)
    try:
        height, width = int(header[0]), int(header[1])
    except (IndexError, ValueError):
        raise FormatError("failed to read genotype matrix '%s': failed to parse matrix size" % path)
    if height <= 0 or width <= 0:
        raise FormatError("genotype matrix '%s' is empty" % path)
    body = numpy.frombuffer(header[2] if len(header) > 2 else b"", dtype=numpy.uint8)
    cells = body[~numpy.isin(body, _WHITE)]
    if cells.size < height * width:
        raise FormatError("genotype matrix '%s' has %d cells, but its size line promises %d x %d"
                          % (path, cells.size, height, width))
    codes = cells[:height * width] - ord("0")
    codes[codes > 2] = MISSING
    return codes.reshape(height, width)


def matrix_size(path):
    """(height, width) from the size line of a matrix file, .dgm or .lgm."""
    try:
        with open(path, "rb") as handle:
            tokens = handle.read(64).split()
        return int(tokens[0]), int(tokens[1])
    except (OSError, ValueError, IndexError):
        raise FormatError("failed to read genotype matrix '%s': failed to parse matrix size" % path)


def format_dgm(codes):
    """A .dgm's bytes: the size line, then one row per line without
    separators, 3 for missing."""
    codes = numpy.asarray(codes, dtype=numpy.uint8)
    lines = numpy.empty((codes.shape[0], codes.shape[1] + 1), dtype=numpy.uint8)
    lines[:, :-1] = numpy.minimum(codes, MISSING) + ord("0")
    lines[:, -1] = ord("\n")
    return b"%d %d\n" % codes.shape + lines.tobytes()


# -- labels and names ----------------------------------------------------------

def read_text(path, what):
    try:
        with open(path, "r") as handle:
            return handle.read()
    except (OSError, UnicodeDecodeError):
        raise FormatError("failed to read %s '%s'" % (what, path))


def read_labels(path, count):
    """One population label per individual, one per line, in the row order
    of Q; count is the number of rows it must match."""
    try:
        with open(path, "r") as handle:
            labels = handle.read().splitlines()
    except (OSError, UnicodeDecodeError):
        raise FormatError("failed to read label file '%s'" % path)
    for number, label in enumerate(labels, 1):
        if not label.strip():
            raise FormatError("label file '%s' has an empty label on line %d" % (path, number))
    labels = [label.strip() for label in labels]
    if count is not None:
        check_label_count(path, labels, count)
    return labels


def check_label_count(path, labels, count):
    if len(labels) != count:
        raise FormatError("label file '%s' has %d labels, but Q has %d rows" % (path, len(labels), count))


def read_fam(path):
    """The family and individual IDs of a PLINK .fam, one individual a line."""
    families, individuals = [], []
    for number, line in enumerate(read_text(path, "PLINK .fam").splitlines(), 1):
        fields = line.split()
        if len(fields) < 2:
            raise FormatError("'%s' line %d holds no family and individual ID" % (path, number))
        families.append(fields[0])
        individuals.append(fields[1])
    return families, individuals


def read_names(path, k):
    """Component names: lines "NUMBER NAME", or one name a line in component
    order; components without a name are called by their number."""
    names = {}
    lines = [line.split() for line in read_text(path, "names file").splitlines() if line.strip()]
    numbered = all(len(cells) >= 2 and cells[0].isdigit() for cells in lines)
    for index, cells in enumerate(lines):
        if numbered:
            names[int(cells[0])] = " ".join(cells[1:])
        else:
            names[index] = " ".join(cells)
    return [names.get(c, str(c)) for c in range(k)]


# -- the fitting programs' tables ----------------------------------------------

class IterationTable:
    """The iteration lines of a run: numbers, log-likelihoods and their
    changes (None on the first line, which has none)."""

    def __init__(self, iterations, logliks, deltas):
        self.iterations, self.logliks, self.deltas = iterations, logliks, deltas

    def __len__(self):
        return len(self.iterations)

    def last(self):
        if not self.iterations:
            raise FormatError("no iteration in the run's table")
        return self.iterations[-1], self.logliks[-1], self.deltas[-1]


def _parse_iterations(text, loglik_column, delta_column):
    """The lines of a table whose first field is an iteration number; a
    missing change (the first line has none) is None."""
    iterations, logliks, deltas = [], [], []
    for line in text.splitlines():
        fields = line.split("\t")
        if len(fields) < 3 or not fields[0].strip().isdigit() or len(fields) <= loglik_column:
            continue
        try:
            loglik = float(fields[loglik_column])
            delta = float(fields[delta_column]) if len(fields) > delta_column and fields[delta_column].strip() \
                else None
        except ValueError:
            continue
        iterations.append(int(fields[0]))
        logliks.append(loglik)
        deltas.append(delta)
    return IterationTable(iterations, logliks, deltas)


def parse_qf_table(text):
    """lemfit's and actfit's table: iter, duration, log_likelihood, delta-lle."""
    return _parse_iterations(text, 2, 3)


def parse_mvgfit_table(text):
    """mvgfit's table: iter, duration, delta-lle, log-likelihood."""
    return _parse_iterations(text, 3, 2)


def read_qf_table(path):
    return parse_qf_table(read_text(path, "run's table"))


class FitRecord:
    """The machine-readable record tarn writes beside each fit's results
    (PREFIX.K.json): the fields the tools use, each checked for its type.
    Keys a reader does not know are ignored, so that later versions can add
    keys; a record of another "version" is refused, since its keys may mean
    something else."""

    ENDS = ("converged", "iteration_cap", "time_limit", "interrupted")

    def __init__(self, data, path):
        self.path = path
        self.k = _record_field(data, "k", int, path)
        self.individuals = _record_field(data, "individuals", int, path)
        self.markers = _record_field(data, "markers", int, path)
        self.seed = _record_field(data, "seed", int, path)
        self.iterations = _record_field(data, "iterations", int, path)
        self.log_likelihood = _record_field(data, "log_likelihood", float, path)
        self.end = _record_field(data, "end", str, path)
        if self.end not in self.ENDS:
            raise FormatError("'%s' ends in '%s', which is none of %s" % (path, self.end, ", ".join(self.ENDS)))
        self.converged = _record_field(data, "converged", bool, path)
        self.runs = _record_field(data, "runs", list, path)
        cv = data.get("cv")
        self.cv = None if cv is None else _CrossValidation(cv, path)


class _CrossValidation:
    """The cross-validation of a record: the error over all folds, the
    held-out calls, each fold's error, and whether every fold ran."""

    def __init__(self, data, path):
        if not isinstance(data, dict):
            raise FormatError("'%s' holds a \"cv\" that is neither null nor an object" % path)
        self.folds = _record_field(data, "folds", int, path)
        self.error = _record_field(data, "error", float, path)
        self.held_out_calls = _record_field(data, "held_out_calls", int, path)
        self.fold_errors = [_record_number(value, "fold_errors", path)
                            for value in _record_field(data, "fold_errors", list, path)]
        self.complete = _record_field(data, "complete", bool, path)


def _record_number(value, key, path):
    # JSON's integers are numbers too; a boolean is not.
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value):
        raise FormatError("'%s' holds %s where a number belongs in \"%s\"" % (path, json.dumps(value), key))
    return float(value)


def _record_field(data, key, kind, path):
    if key not in data:
        raise FormatError("'%s' holds no \"%s\"" % (path, key))
    value = data[key]
    if kind is float:
        return _record_number(value, key, path)
    if kind is int and (isinstance(value, bool) or not isinstance(value, int) or value < 0):
        raise FormatError("'%s' holds %s where a count belongs in \"%s\"" % (path, json.dumps(value), key))
    if not isinstance(value, kind):
        raise FormatError("'%s' holds %s where %s belongs in \"%s\""
                          % (path, json.dumps(value), {str: "a word", bool: "true or false",
                                                       list: "a list"}.get(kind, "a value"), key))
    return value


RECORD_VERSION = 1


def parse_fit_record(text, path):
    try:
        data = json.loads(text)
    except ValueError as failure:
        raise FormatError("'%s' is not JSON: %s" % (path, failure))
    if not isinstance(data, dict) or data.get("record") != "tarn-fit":
        raise FormatError("'%s' is not the record of a tarn fit" % path)
    if data.get("version") != RECORD_VERSION:
        raise FormatError("'%s' is a fit record of version %s; this tool reads version %d"
                          % (path, json.dumps(data.get("version")), RECORD_VERSION))
    return FitRecord(data, path)


def read_fit_record(path):
    return parse_fit_record(read_text(path, "fit record"), path)


def parse_blocks(text):
    """The blocks of a text whose sections begin with a line "[Heading]": a
    dict of heading (without brackets) to the block's lines, blank ones
    dropped. Lines before the first heading are left out."""
    blocks, current = {}, None
    for line in text.splitlines():
        stripped = line.strip()
        if stripped.startswith("[") and stripped.endswith("]") and len(stripped) > 2:
            current = stripped[1:-1]
            blocks[current] = []
        elif current is not None and stripped:
            blocks[current].append(line)
    return blocks


def block_matrix(lines, path, heading, what):
    """A matrix in the matrix text format at the head of a block's lines;
    what names the kind of file in the message."""
    try:
        height, width = (int(t) for t in lines[0].split())
        rows = [[float(t) for t in lines[1 + r].split()] for r in range(height)]
    except (IndexError, ValueError):
        rows, width = None, 0
    if rows is None or any(len(row) != width for row in rows):
        raise FormatError("failed to read %s '%s': invalid matrix after [%s]" % (what, path, heading))
    return rows


class ParameterRow(tuple):
    """(name, value, error) of a parameter table; note is mvgfit's reason
    ("at bound", "not identified") where the error is nan, else ""."""

    def __new__(cls, name, value, error, note=""):
        row = super().__new__(cls, (name, value, error))
        row.note = note
        return row


def parse_parameter_table(lines, path):
    """A table headed "parameter\\tvalue\\tstandard error" (mvgfit's
    jackknife table, also as written to PATH.se): (name, value, error) rows,
    each with its note from a fourth column."""
    if not lines or lines[0].split("\t")[:1] != ["parameter"]:
        raise FormatError("failed to read table '%s': expected the heading 'parameter'" % path)
    rows = []
    for number, line in enumerate(lines[1:], start=2):
        if not line.strip():
            continue
        cells = line.split("\t")
        try:
            rows.append(ParameterRow(cells[0], float(cells[1]), float(cells[2]),
                                     cells[3].strip() if len(cells) > 3 else ""))
        except (IndexError, ValueError):
            raise FormatError("failed to read table '%s': invalid line %d" % (path, number))
    return rows


def read_parameter_table(path):
    """A parameter table from a PATH.se file, or from mvgfit's standard
    output saved to a file: its jackknife table, else the fitted graph's
    parameters without errors (NaN)."""
    text = read_text(path, "table")
    lines = text.splitlines()
    if lines and lines[0].split("\t")[:1] == ["parameter"]:
        return parse_parameter_table(lines, path)
    blocks = parse_blocks(text)
    if "Jackknife Standard Errors" in blocks or "Admixture Graph Output" in blocks:
        fit = parse_mvgfit_output(text, path)
        if fit.jackknife:
            return fit.jackknife
        return [(name, value, float("nan")) for name, value in fit.parameters]
    return parse_parameter_table(lines, path)


STANDARDIZED = "(S - C) / Standard Error of S"


def read_standardized(path, k):
    """The standardised residuals of an mvgfit residuals file, (K-1) x (K-1)."""
    blocks = parse_blocks(read_text(path, "residuals file"))
    if STANDARDIZED not in blocks:
        raise FormatError("failed to read residuals '%s': no block [%s]" % (path, STANDARDIZED))
    rows = block_matrix(blocks[STANDARDIZED], path, STANDARDIZED, "residuals")
    if len(rows) != k - 1 or (rows and len(rows[0]) != k - 1):
        raise FormatError("inconsistent residuals '%s': [%dx%d] for a tree of %d components"
                          % (path, len(rows), len(rows[0]) if rows else 0, k))
    return rows


class MvgfitFit:
    """What mvgfit printed for one fit: the final log-likelihood, the
    graph's parameters (name, value) in order, the fitted C where printed,
    and the jackknife table where run."""

    def __init__(self):
        self.loglik = None
        self.parameters = []
        self.c = None
        self.jackknife = []


def parse_mvgfit_output(text, path):
    """mvgfit's standard output, saved to a file, of any mode."""
    fit = MvgfitFit()
    for line in text.splitlines():
        if line.startswith("log likelihood = "):
            try:
                fit.loglik = float(line.split("=", 1)[1])
            except ValueError:
                raise FormatError("failed to read mvgfit output '%s': invalid log likelihood" % path)
    blocks = parse_blocks(text)
    for line in blocks.get("Admixture Graph Output", []):
        cells = line.split("\t")
        if len(cells) != 2:
            break
        try:
            fit.parameters.append((cells[0], float(cells[1])))
        except ValueError:
            raise FormatError("failed to read mvgfit output '%s': invalid parameter line '%s'" % (path, line))
    if "C Matrix" in blocks:
        fit.c = block_matrix(blocks["C Matrix"], path, "C Matrix", "mvgfit output")
    if "Jackknife Standard Errors" in blocks:
        table = [line for line in blocks["Jackknife Standard Errors"] if "\t" in line]
        fit.jackknife = parse_parameter_table(table, path)
    if fit.loglik is None and not fit.parameters:
        raise FormatError("failed to read mvgfit output '%s': no fit in it (no 'log likelihood =' line)" % path)
    return fit


def read_mvgfit_output(path):
    return parse_mvgfit_output(read_text(path, "mvgfit output"), path)


# -- Newick trees --------------------------------------------------------------

class Node:
    def __init__(self):
        self.name = ""
        self.length = None
        self.children = []


MAX_NEWICK_DEPTH = 500


def parse_newick(text, path):
    """A Newick tree (one, ending in ';') as Nodes; lengths must be finite."""
    pos = [0]

    def fail(what):
        raise FormatError("failed to read tree '%s': %s at offset %d" % (path, what, pos[0]))

    def skip():
        while pos[0] < len(text) and text[pos[0]].isspace():
            pos[0] += 1

    def token():
        start = pos[0]
        while pos[0] < len(text) and text[pos[0]] not in "(),:;" and not text[pos[0]].isspace():
            pos[0] += 1
        return text[start:pos[0]]

    def node(depth):
        # Far beyond any tree of components, and well inside Python's own
        # recursion limit, which would otherwise end the tool with a trace.
        if depth > MAX_NEWICK_DEPTH:
            fail("nesting too deep")
        n = Node()
        skip()
        if pos[0] < len(text) and text[pos[0]] == "(":
            pos[0] += 1
            while True:
                n.children.append(node(depth + 1))
                skip()
                if pos[0] < len(text) and text[pos[0]] == ",":
                    pos[0] += 1
                    continue
                if pos[0] < len(text) and text[pos[0]] == ")":
                    pos[0] += 1
                    break
                fail("expected ',' or ')'")
        skip()
        n.name = token()
        skip()
        if pos[0] < len(text) and text[pos[0]] == ":":
            pos[0] += 1
            skip()
            value = token()
            try:
                n.length = float(value)
            except ValueError:
                fail("invalid length '%s'" % value)
            if not math.isfinite(n.length):
                fail("invalid length '%s'" % value)
        return n

    root = node(0)
    skip()
    if pos[0] >= len(text) or text[pos[0]] != ";":
        fail("expected ';'")
    pos[0] += 1
    skip()
    if pos[0] != len(text):
        fail("unexpected text after ';'")
    return root


def read_newick(path):
    return parse_newick(read_text(path, "tree"), path)


def leaves_below(node):
    if not node.children:
        return [node.name]
    out = []
    for child in node.children:
        out.extend(leaves_below(child))
    return out
