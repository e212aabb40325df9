"""The suite's file formats as every Python tool reads and writes them:
matrix files, .dgm genotypes, label and component-name files, the tables the
fitting programs print (lemfit/actfit's iteration table; mvgfit's iteration
table, result blocks and parameter tables; the blocks of its residuals
file) and Newick trees.

Every reader raises FormatError with a one-line message naming the file;
every writer goes through a temporary file beside the target, made with the
user's umask, so that an interrupted write never leaves a half file under
the final name and a failed one leaves the old file as it was."""

import contextlib
import math
import os
import re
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


# Suffixes tarn admix reads, longest first so that .vcf.gz goes whole.
_INPUT_SUFFIXES = (".beagle.gz", ".vcf.gz", ".vcf.bgz", ".beagle", ".vcf", ".bcf", ".bed", ".dgm", ".lgm")


def input_stem(path):
    """INPUT without its extension: a PLINK prefix stays as it is."""
    for suffix in _INPUT_SUFFIXES:
        if path.endswith(suffix):
            return path[:-len(suffix)]
    return path


def input_file(path):
    """The file that stands for INPUT: the .bed of a PLINK prefix."""
    return path + ".bed" if not os.path.isfile(path) and os.path.isfile(path + ".bed") else path


def fam_path(path):
    """The .fam beside a PLINK INPUT (.bed or prefix)."""
    return input_stem(input_file(path)) + ".fam"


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


class AdmixLog:
    """What a tarn admix log says of one K: the size of the fitted data, the
    fits (iterations, log-likelihood, converged) in order, whether the kept
    result converged, and the cross-validation error with its number of
    held-out calls (None without --cv), also fold by fold."""

    def __init__(self):
        self.individuals = self.markers = None
        self.fits, self.folds = [], []
        self.converged = None
        self.cv_error = self.cv_cells = None
        self.fold_cv = []


_ADMIX_INPUT = re.compile(r"^input: .*, (\d+) individuals, (\d+) markers fitted$")
_ADMIX_FIT = re.compile(r"^K=\d+ (run \d+/\d+ \(seed \d+\)|cross-validation fold \d+/\d+): (.*) after (\d+) "
                        r"iterations \([^)]*\), log-likelihood (\S+)$")
_ADMIX_CV = re.compile(r"^CV error \(K=\d+\): (\S+) \(mean binomial deviance of (\d+) held-out calls")
_ADMIX_FOLD_CV = re.compile(r"^fold \d+/\d+ CV error \(K=\d+\): (\S+) \(mean binomial deviance of (\d+) held-out "
                            r"calls\)$")


def _admix_number(token, path):
    if not _finite(token):
        raise FormatError("'%s' holds '%s' where a number belongs" % (path, token))
    return float(token)


def parse_admix_log(text, path):
    log = AdmixLog()
    for line in text.splitlines():
        match = _ADMIX_INPUT.match(line)
        if match:
            log.individuals, log.markers = int(match.group(1)), int(match.group(2))
            continue
        match = _ADMIX_FIT.match(line)
        if match:
            entry = (int(match.group(3)), _admix_number(match.group(4), path), match.group(2) == "converged")
            (log.fits if match.group(1).startswith("run") else log.folds).append(entry)
            continue
        if line.startswith("result: "):
            log.converged = line == "result: converged"
            continue
        match = _ADMIX_FOLD_CV.match(line)
        if match:
            log.fold_cv.append((_admix_number(match.group(1), path), int(match.group(2))))
            continue
        match = _ADMIX_CV.match(line)
        if match:
            log.cv_error, log.cv_cells = _admix_number(match.group(1), path), int(match.group(2))
    if log.individuals is None or not log.fits or log.converged is None:
        raise FormatError("'%s' is not the log of a finished tarn admix fit" % path)
    return log


def read_admix_log(path):
    return parse_admix_log(read_text(path, "tarn admix log"), path)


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
