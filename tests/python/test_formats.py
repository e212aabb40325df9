"""The one home of the file formats: matrix files, .dgm, labels and names,
the programs' tables and blocks, parameter tables and Newick trees, and the
writes through temporaries."""

import os
import stat

import numpy
import pytest

import tarn_formats
from tarn_formats import FormatError


def write(directory, name, text):
    path = directory / name
    path.write_text(text)
    return str(path)


def refused(read, path, message):
    """read(path) refuses with message, in which {p} stands for path."""
    with pytest.raises(FormatError) as caught:
        read(path)
    assert str(caught.value) == message.format(p=path)


# -- matrix files ---------------------------------------------------------------

def test_matrix_round_trip_keeps_every_digit(tmp_path):
    matrix = numpy.array([[0.1, 1.0 / 3.0, -2.5e-300], [6.02214076e23, 0.0, 1 - 1e-16]])
    path = str(tmp_path / "m.txt")
    tarn_formats.write_matrix(path, matrix)
    assert (tarn_formats.read_matrix(path) == matrix).all()
    text = open(path).read()
    # The programs' own layout: a size line, rows of tab-separated cells.
    assert text.splitlines()[0] == "2 3"
    assert text.splitlines()[1] == "1.0000000000000001e-01\t3.3333333333333331e-01\t-2.5000000000000000e-300"


@pytest.mark.parametrize("text, shape", [
    ("2 2\n1 2\n3 4\n", (2, 2)),
    ("2 2 1 2 3 4 trailing words are ignored", (2, 2)),
    ("1 3\n\t1.5\t2e-3  -4\n", (1, 3)),
    ("0 0\n", (0, 0)),
])
def test_matrix_reader_reads_as_the_programs_do(tmp_path, text, shape):
    assert tarn_formats.read_matrix(write(tmp_path, "m.txt", text)).shape == shape


@pytest.mark.parametrize("text, message", [
    ("x 2\n", "failed to read matrix '{p}': failed to parse matrix size"),
    ("", "failed to read matrix '{p}': failed to parse matrix size"),
    ("-1 2\n", "failed to read matrix '{p}': failed to parse matrix size"),
    ("0 2\n", "failed to read matrix '{p}': invalid matrix size [0x2]"),
    ("2 2\n0.5 0.5\n1 x\n", "failed to read matrix '{p}': failed to parse matrix value at cell [2,2]"),
    ("2 2\n0.5 0.5\n1\n", "failed to read matrix '{p}': failed to parse matrix value at cell [2,2]"),
    ("2 2\n0.5 0.5\nnan 0\n", "failed to read matrix '{p}': failed to parse matrix value at cell [2,1]"),
    ("1 2\ninf 0\n", "failed to read matrix '{p}': failed to parse matrix value at cell [1,1]"),
    ("2 1\n0\n\xff\n", "failed to read matrix '{p}': failed to parse matrix value at cell [2,1]"),
])
def test_matrix_reader_refuses_with_the_cell_at_fault(tmp_path, text, message):
    refused(tarn_formats.read_matrix, write(tmp_path, "m.txt", text), message)


def test_matrix_reader_names_a_missing_file(tmp_path):
    path = str(tmp_path / "absent.txt")
    with pytest.raises(FormatError, match="^failed to open matrix '%s'$" % path):
        tarn_formats.read_matrix(path)


# -- writes through temporaries -----------------------------------------------------

@pytest.mark.parametrize("mask", [0o022, 0o077, 0o002])
def test_written_files_take_the_users_umask(tmp_path, mask):
    before = os.umask(mask)
    try:
        path = str(tmp_path / "out.txt")
        tarn_formats.write_text(path, "x")
    finally:
        os.umask(before)
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o666 & ~mask


def test_a_failed_write_leaves_the_old_file_and_no_temporary(tmp_path):
    path = str(tmp_path / "out.txt")
    tarn_formats.write_text(path, "old")

    def fail(stream):
        stream.write(b"half")
        raise OSError(28, "No space left on device")

    with pytest.raises(OSError):
        tarn_formats.replace_atomically(path, fail)
    assert open(path).read() == "old"
    assert os.listdir(tmp_path) == ["out.txt"]
    assert not tarn_formats.temporaries.paths


def test_temporaries_in_progress_are_known_until_renamed(tmp_path):
    path = str(tmp_path / "out.txt")
    seen = []

    def look(stream):
        seen.extend(tarn_formats.temporaries.paths)
        stream.write(b"new")

    tarn_formats.replace_atomically(path, look)
    assert len(seen) == 1 and os.path.basename(seen[0]).startswith(".out.txt.tmp-")
    assert not os.path.exists(seen[0])


def test_stale_temporaries_are_removed_by_target_or_wholesale(tmp_path):
    for name in (".summary.tsv.tmp-abc", ".summary.tsv.k2j4x8", ".report.html.tmp-1", ".bashrc", "keep.txt",
                 ".lock"):
        (tmp_path / name).write_text("x")
    removed = tarn_formats.remove_stale_temporaries(str(tmp_path), ["summary.tsv", "report.html"])
    assert removed == [".report.html.tmp-1", ".summary.tsv.k2j4x8", ".summary.tsv.tmp-abc"]
    assert sorted(os.listdir(tmp_path)) == [".bashrc", ".lock", "keep.txt"]
    owned = tmp_path / "owned"
    owned.mkdir()
    (owned / ".fold1.dgm.x1").write_text("x")
    (owned / "fold1.dgm").write_text("x")
    assert tarn_formats.remove_stale_temporaries(str(owned)) == [".fold1.dgm.x1"]
    assert tarn_formats.remove_stale_temporaries(str(tmp_path / "absent")) == []


# -- .dgm, sizes, labels, names ----------------------------------------------------------

def test_dgm_reads_codes_and_missing_as_the_programs_do(tmp_path):
    path = write(tmp_path, "g.dgm", "2 3\n0 1 2\n9 x 1 extra\n")
    assert tarn_formats.read_dgm(path).tolist() == [[0, 1, 2], [3, 3, 1]]
    assert tarn_formats.matrix_size(path) == (2, 3)
    assert tarn_formats.format_dgm([[0, 1, 2], [3, 3, 1]]) == b"2 3\n012\n331\n"


@pytest.mark.parametrize("text, message", [
    ("2 x\n", "failed to read genotype matrix '{p}': failed to parse matrix size"),
    ("0 3\n", "genotype matrix '{p}' is empty"),
    ("2 3\n012\n33\n", "genotype matrix '{p}' has 5 cells, but its size line promises 2 x 3"),
])
def test_dgm_refusals(tmp_path, text, message):
    refused(tarn_formats.read_dgm, write(tmp_path, "g.dgm", text), message)


@pytest.mark.parametrize("text, count, result", [
    ("A\nB\n A \n", 3, ["A", "B", "A"]),
    ("A\nB\n", 3, "label file '{p}' has 2 labels, but Q has 3 rows"),
    ("A\n\nB\n", 3, "label file '{p}' has an empty label on line 2"),
])
def test_labels(tmp_path, text, count, result):
    path = write(tmp_path, "pops.txt", text)
    if isinstance(result, list):
        assert tarn_formats.read_labels(path, count) == result
    else:
        refused(lambda p: tarn_formats.read_labels(p, count), path, result)


@pytest.mark.parametrize("text, names", [
    ("0 North\n2 East Side\n", ["North", "1", "East Side"]),
    ("North\nSouth\n", ["North", "South", "2"]),
])
def test_component_names_numbered_or_in_order(tmp_path, text, names):
    assert tarn_formats.read_names(write(tmp_path, "names.txt", text), 3) == names


# -- the programs' tables ------------------------------------------------------------

QF_TABLE = ("seed: 1\n\niter\tduration\tlog_likelihood\tdelta-lle\n0\t0.0003\t-4.2e+04\n"
            "1\t0.0009\t-3.3e+04\t8.7e+03\n2\t0.0009\t-2.86e+04\t4.7e+03\n\nWriting Q matrix to q\n")
MVGFIT_TABLE = ("iter\tduration\tdelta-lle\tlog-likelihood\n1\t0.003\t0.0000000000000000e+00\t-2.5e+02\n"
                "2\t0.000005\t1.5e+00\t-2.485e+02\n\nlog likelihood = -248.5\n")


def test_qf_table_gives_iterations_logliks_and_changes():
    table = tarn_formats.parse_qf_table(QF_TABLE)
    assert table.iterations == [0, 1, 2]
    assert table.logliks == [-4.2e4, -3.3e4, -2.86e4]
    assert table.deltas == [None, 8.7e3, 4.7e3]
    assert table.last() == (2, -2.86e4, 4.7e3)


def test_mvgfit_table_has_its_columns_the_other_way_round():
    table = tarn_formats.parse_mvgfit_table(MVGFIT_TABLE)
    assert table.iterations == [1, 2]
    assert table.logliks == [-2.5e2, -2.485e2]
    assert table.deltas == [0.0, 1.5]


def test_a_table_without_iterations_says_so():
    with pytest.raises(FormatError, match="^no iteration in the run's table$"):
        tarn_formats.parse_qf_table("seed: 1\n").last()


# A fit record as tarn writes one, with a key this reader does not know.
RECORD = {
    "record": "tarn-fit", "version": 1, "command": "admix", "command_line": "tarn admix g.bed 2 --cv 2",
    "k": 2, "method": "actfit", "init": "random", "accelerate": True,
    "stopping_rule": {"tolerance": 1e-10, "max_iterations": 2000, "max_seconds": 0},
    "inputs": [{"role": "genotypes", "path": "g.bed", "bytes": 100, "sha256": "00"}],
    "individuals": 219, "markers": 3295, "markers_left_out": 0,
    "runs": [{"seed": 1, "iterations": 23, "log_likelihood": -28327.011703, "end": "converged", "seconds": 0.1},
             {"seed": 2, "iterations": 3, "log_likelihood": -29000.5, "end": "iteration_cap", "seconds": 0.2}],
    "best_run": 0, "seed": 1, "iterations": 23, "log_likelihood": -28327.011703, "end": "converged",
    "converged": True,
    "cv": {"folds": 2, "error": 0.729014, "held_out_calls": 23743, "fold_errors": [0.716753, 0.741252],
           "fold_held_out_calls": [11863, 11880], "complete": True},
    "files": {"Q": "g.2.Q", "P": "g.2.P", "markers": "g.2.markers", "log": "g.2.log", "record": "g.2.json"},
    "a_later_key": {"anything": [1, 2]},
}


def record_text(**changes):
    import json
    data = dict(RECORD)
    for key, value in changes.items():
        if value is KeyError:
            del data[key]
        else:
            data[key] = value
    return json.dumps(data)


def test_fit_record_gives_size_result_end_and_cv_error(tmp_path):
    fit = tarn_formats.read_fit_record(write(tmp_path, "g.2.json", record_text()))
    assert (fit.k, fit.individuals, fit.markers) == (2, 219, 3295)
    assert (fit.seed, fit.iterations, fit.log_likelihood) == (1, 23, -28327.011703)
    assert (fit.end, fit.converged) == ("converged", True)
    assert len(fit.runs) == 2
    assert (fit.cv.folds, fit.cv.error, fit.cv.held_out_calls) == (2, 0.729014, 23743)
    assert fit.cv.fold_errors == [0.716753, 0.741252] and fit.cv.complete
    capped = tarn_formats.parse_fit_record(record_text(end="iteration_cap", converged=False, cv=None), "g.2.json")
    assert (capped.end, capped.converged, capped.cv) == ("iteration_cap", False, None)
    # A fit that ended after its first iteration reads like any other.
    once = tarn_formats.parse_fit_record(record_text(iterations=1), "g.2.json")
    assert once.iterations == 1
    # JSON may write a whole log-likelihood without a point.
    assert tarn_formats.parse_fit_record(record_text(log_likelihood=-28327), "g.2.json").log_likelihood == -28327.0


@pytest.mark.parametrize("text, message", [
    ("", "'g.2.json' is not JSON: Expecting value: line 1 column 1 (char 0)"),
    ("[1, 2]", "'g.2.json' is not the record of a tarn fit"),
    (record_text(record="other"), "'g.2.json' is not the record of a tarn fit"),
    (record_text(version=2), "'g.2.json' is a fit record of version 2; this tool reads version 1"),
    (record_text(iterations=KeyError), "'g.2.json' holds no \"iterations\""),
    (record_text(iterations=1.5), "'g.2.json' holds 1.5 where a count belongs in \"iterations\""),
    (record_text(iterations=-1), "'g.2.json' holds -1 where a count belongs in \"iterations\""),
    (record_text(k=True), "'g.2.json' holds true where a count belongs in \"k\""),
    (record_text(log_likelihood="-1"), "'g.2.json' holds \"-1\" where a number belongs in \"log_likelihood\""),
    (record_text(log_likelihood=None), "'g.2.json' holds null where a number belongs in \"log_likelihood\""),
    (record_text(end="stopped"), "'g.2.json' ends in 'stopped', which is none of converged, iteration_cap, "
                                 "time_limit, interrupted"),
    (record_text(converged="yes"), "'g.2.json' holds \"yes\" where true or false belongs in \"converged\""),
    (record_text(cv=3), "'g.2.json' holds a \"cv\" that is neither null nor an object"),
    (record_text(cv=dict(RECORD["cv"], fold_errors=[0.7, "x"])),
     "'g.2.json' holds \"x\" where a number belongs in \"fold_errors\""),
])
def test_fit_record_refusals(text, message):
    with pytest.raises(FormatError) as caught:
        tarn_formats.parse_fit_record(text, "g.2.json")
    assert str(caught.value) == message


def test_a_missing_fit_record_is_named(tmp_path):
    refused(tarn_formats.read_fit_record, str(tmp_path / "absent.2.json"), "failed to read fit record '{p}'")


# Q (3 x 2) and F (2 x 4) in both layouts: the programs' (size line, F as
# K x markers) and the field's (no size line, P as markers x K).
Q = numpy.array([[0.25, 0.75], [1.0, 0.0], [0.5, 0.5]])
F = numpy.array([[0.1, 0.2, 0.3, 0.4], [0.9, 0.8, 0.7, 0.6]])


@pytest.mark.parametrize("read, name, text, expected", [
    (tarn_formats.read_q, "g.2.Q", tarn_formats.format_plain_matrix(Q), Q),
    (tarn_formats.read_q, "K2.Q", tarn_formats.format_matrix(Q), Q),
    (tarn_formats.read_f, "g.2.P", tarn_formats.format_plain_matrix(F.T), F),
    (tarn_formats.read_f, "K2.F", tarn_formats.format_matrix(F), F),
    # A size line is known by its content, not by the file's name.
    (tarn_formats.read_q, "K2.txt", tarn_formats.format_matrix(Q), Q),
    (tarn_formats.read_f, "odd.Q", tarn_formats.format_plain_matrix(F.T), F),
    # One component: rows of one number, never two counts.
    (tarn_formats.read_q, "g.1.Q", "1.000000\n1.000000\n", numpy.ones((2, 1))),
], ids=["field Q", "programs' Q", "field P", "programs' F", "size line elsewhere", "field P elsewhere", "K=1"])
def test_q_and_f_read_in_either_layout(tmp_path, read, name, text, expected):
    assert numpy.allclose(read(write(tmp_path, name, text)), expected, atol=5e-7)


@pytest.mark.parametrize("read, text, message", [
    (tarn_formats.read_q, "", "failed to read matrix '{p}': neither a size line nor a row of numbers on line 1"),
    (tarn_formats.read_q, "0.5 0.5\n1\n", "failed to read matrix '{p}': line 2 does not hold 2 numbers"),
    (tarn_formats.read_f, "2 2\n0.5 0.5\n", "failed to read matrix '{p}': failed to parse matrix value at cell [2,1]"),
    (tarn_formats.read_f, "0.5 x\n", "failed to read matrix '{p}': neither a size line nor a row of numbers on line 1"),
    (tarn_formats.read_f, "0.5 0.5\n0.5 x\n", "failed to read matrix '{p}': line 2 does not hold 2 numbers"),
])
def test_q_and_f_refusals(tmp_path, read, text, message):
    refused(read, write(tmp_path, "m.Q", text), message)
    refused(read, str(tmp_path / "absent.Q"), "failed to open matrix '{p}'")


def test_plain_matrix_round_trip_and_refusals(tmp_path):
    matrix = numpy.array([[0.25, 0.75], [1.0, 0.0], [0.1234564, 0.8765436]])
    path = write(tmp_path, "x.2.Q", tarn_formats.format_plain_matrix(matrix))
    assert open(path).read().splitlines()[0] == "0.250000 0.750000"
    assert numpy.allclose(tarn_formats.read_plain_matrix(path, 2), matrix, atol=5e-7)
    assert tarn_formats.read_plain_matrix(write(tmp_path, "e.Q", ""), 3).shape == (0, 3)
    refused(lambda p: tarn_formats.read_plain_matrix(p, 2), write(tmp_path, "short.Q", "0.5 0.5\n1\n"),
            "failed to read matrix '{p}': line 2 does not hold 2 numbers")
    refused(lambda p: tarn_formats.read_plain_matrix(p, 2), write(tmp_path, "bad.Q", "0.5 inf\n"),
            "failed to read matrix '{p}': line 1 does not hold 2 numbers")


def test_fam_gives_family_and_individual_ids(tmp_path):
    path = write(tmp_path, "x.fam", "F1 I1 0 0 1 -9\nF2 I2 0 0 2 -9\n")
    assert tarn_formats.read_fam(path) == (["F1", "F2"], ["I1", "I2"])
    refused(tarn_formats.read_fam, write(tmp_path, "bad.fam", "F1 I1 0 0 1 -9\nF2\n"),
            "'{p}' line 2 holds no family and individual ID")


GRAPH_OUTPUT = """iter\tduration\tdelta-lle\tlog-likelihood
1\t0.003024\t0.0000000000000000e+00\t-2.5299833625315205e+02

log likelihood = -243.454
[C Matrix]
2 2
6.0565253663933183e-01\t2.8860100501678182e-01
2.8860100501678182e-01\t5.2933418617492856e-01


[Admixture Graph Output]
d\t6.0565253663933183e-01
c\t3.9181219946145363e-01
p\t5.2348749892441260e-01
Writing residuals to res.txt

[Jackknife Standard Errors]
parameter\tvalue\tstandard error
d\t6.056525e-01\t4.056839e-02
c\t3.918122e-01\t2.574818e-02
p\t5.234875e-01\t3.386757e-02
"""


def test_mvgfit_output_of_a_graph_fit(tmp_path):
    fit = tarn_formats.read_mvgfit_output(write(tmp_path, "fit.txt", GRAPH_OUTPUT))
    assert fit.loglik == -243.454
    assert [name for name, _ in fit.parameters] == ["d", "c", "p"]
    assert fit.parameters[2][1] == 5.2348749892441260e-01
    assert fit.c[1] == [2.8860100501678182e-01, 5.2933418617492856e-01]
    assert fit.jackknife == [("d", 6.056525e-01, 4.056839e-02), ("c", 3.918122e-01, 2.574818e-02),
                             ("p", 5.234875e-01, 3.386757e-02)]


def test_parameter_table_from_a_se_file_or_mvgfit_output(tmp_path):
    se = write(tmp_path, "t.se", "parameter\tvalue\tstandard error\nedge 0\t3.01e-02\t1.1e-03\n")
    assert tarn_formats.read_parameter_table(se) == [("edge 0", 3.01e-02, 1.1e-03)]
    full = write(tmp_path, "fit.txt", GRAPH_OUTPUT)
    assert [row[0] for row in tarn_formats.read_parameter_table(full)] == ["d", "c", "p"]
    # Without --jackknife the fitted values stand alone.
    bare = write(tmp_path, "bare.txt", GRAPH_OUTPUT[:GRAPH_OUTPUT.index("Writing residuals")])
    rows = tarn_formats.read_parameter_table(bare)
    assert [(name, value) for name, value, _ in rows] == [("d", 6.0565253663933183e-01),
                                                           ("c", 3.9181219946145363e-01),
                                                           ("p", 5.2348749892441260e-01)]
    assert all(numpy.isnan(error) for _, _, error in rows)


@pytest.mark.parametrize("text, message", [
    ("[S]\n1 1\n1\n", "failed to read table '{p}': expected the heading 'parameter'"),
    ("parameter\tvalue\tstandard error\nd\tx\t1\n", "failed to read table '{p}': invalid line 2"),
])
def test_parameter_table_refusals(tmp_path, text, message):
    refused(tarn_formats.read_parameter_table, write(tmp_path, "t.se", text), message)


def test_mvgfit_output_without_a_fit_is_refused(tmp_path):
    path = write(tmp_path, "fit.txt", "nothing here\n")
    with pytest.raises(FormatError, match="no fit in it"):
        tarn_formats.read_mvgfit_output(path)


RESIDUALS = ("[S]\n2 2\n1 1\n1 1\n[(S - C) / Standard Error of S]\n2 2\n0.5 -1.2\n-1.2 2.5\n"
             "[Variance Explained]\n0.99\n")


def test_standardized_residuals_block(tmp_path):
    path = write(tmp_path, "r.txt", RESIDUALS)
    assert tarn_formats.read_standardized(path, 3) == [[0.5, -1.2], [-1.2, 2.5]]
    with pytest.raises(FormatError, match=r"^inconsistent residuals '.*': \[2x2\] for a tree of 4 components$"):
        tarn_formats.read_standardized(path, 4)
    broken = write(tmp_path, "b.txt", RESIDUALS.replace("-1.2 2.5", "-1.2"))
    with pytest.raises(FormatError, match=r"^failed to read residuals '.*': invalid matrix after \[\(S - C\)"):
        tarn_formats.read_standardized(broken, 3)
    with pytest.raises(FormatError, match=r"no block \[\(S - C\) / Standard Error of S\]$"):
        tarn_formats.read_standardized(write(tmp_path, "n.txt", "[S]\n"), 3)


# -- Newick ----------------------------------------------------------------------------

def test_newick_tree_with_lengths_and_names():
    root = tarn_formats.parse_newick("((0:0.03,1:0.05)inner:0.02, (2:0.06,3:-0.01):1e-3);\n", "t")
    assert tarn_formats.leaves_below(root) == ["0", "1", "2", "3"]
    assert root.children[0].name == "inner" and root.children[0].length == 0.02
    assert root.children[1].children[1].length == -0.01
    assert root.length is None


@pytest.mark.parametrize("text, message", [
    ("((0:0.1,1:x),2:0.1);", "invalid length 'x' at offset 11"),
    ("((0:0.1,1:0.1),2:inf);", "invalid length 'inf' at offset 20"),
    ("((0,1),2)", "expected ';' at offset 9"),
    ("((0,1) 2;", "expected ',' or ')' at offset 8"),
    ("(0,1); (2);", "unexpected text after ';' at offset 7"),
    ("(" * 502 + "0" + ")" * 502 + ";", "nesting too deep at offset 501"),
    ("(" * 100000 + "0" + ")" * 100000 + ";", "nesting too deep at offset 501"),
])
def test_newick_refusals_name_the_offset(text, message):
    with pytest.raises(FormatError) as caught:
        tarn_formats.parse_newick(text, "t.nwk")
    assert str(caught.value) == "failed to read tree 't.nwk': " + message
