"""treeplot.py run as a user runs it: the image size, both formats, the
table mode, and its refusals, which leave the output as it was."""

import pytest

from conftest import png_size, run_tool


def write_fit(directory):
    """What mvgfit writes for a 4-component tree with -to, -ro and -jk."""
    files = {
        "t.nwk": "((0:0.0301,1:0.0498):0.0237,(2:0.0611,3:0.0389):0.0171);\n",
        "t.nwk.se": "parameter\tvalue\tstandard error\nedge 0\t3.01e-02\t1.1e-03\n"
                    "edge 1\t4.98e-02\t1.2e-03\nedge 2,3\t4.08e-02\t1.5e-03\n"
                    "edge 2\t6.11e-02\t1.3e-03\nedge 3\t3.89e-02\t1.0e-03\n",
        "r.txt": "[S]\n3 3\n1 1 1\n1 1 1\n1 1 1\n[(S - C) / Standard Error of S]\n3 3\n"
                 "0.5 -1.2 0.3\n-1.2 2.5 -0.1\n0.3 -0.1 -4.2\n[Variance Explained]\n0.99\n",
        "names.txt": "0 North\n1 South\n2 East\n3 West\n",
        "wrong.nwk": "((0:0.1,1:0.1):0.1,2:0.1);",
        "bad.nwk": "((0:0.1,1:x),2:0.1);",
    }
    for name, text in files.items():
        (directory / name).write_text(text)


@pytest.mark.parametrize("options, size", [
    ([], (1000, 500)),
    (["--width", "6", "--height", "3", "--dpi", "50"], (300, 150)),
])
def test_draws_tree_and_residuals_at_the_requested_size(tmp_path, options, size):
    write_fit(tmp_path)
    r = run_tool("treeplot.py", ["--names", "names.txt", "--se", "t.nwk.se", "--residuals", "r.txt", "t.nwk",
                                 "tree.png"] + options, tmp_path)
    assert r.returncode == 0, r.stderr
    assert r.stdout == "Writing tree plot to tree.png\n"
    assert png_size(tmp_path / "tree.png") == size


def test_draws_svg_and_the_table_mode(tmp_path):
    write_fit(tmp_path)
    r = run_tool("treeplot.py", ["t.nwk", "tree.svg"], tmp_path)
    assert r.returncode == 0, r.stderr
    assert "<svg" in (tmp_path / "tree.svg").read_text()
    r = run_tool("treeplot.py", ["--table", "t.nwk.se", "table.png", "--dpi", "40"], tmp_path)
    assert r.returncode == 0, r.stderr
    assert png_size(tmp_path / "table.png") == (400, 200)


@pytest.mark.parametrize("arguments, message", [
    (["t.nwk", "tree.jpg"], "unsupported output 'tree.jpg': the name must end in .png or .svg"),
    (["absent.nwk", "out.png"], "failed to read tree 'absent.nwk'"),
    (["bad.nwk", "out.png"], "failed to read tree 'bad.nwk': invalid length 'x' at offset 11"),
    (["--residuals", "r.txt", "wrong.nwk", "out.png"], "inconsistent residuals 'r.txt': [3x3] for a tree of 3 components"),
    (["--se", "r.txt", "t.nwk", "out.png"], "failed to read table 'r.txt': expected the heading 'parameter'"),
    (["--dpi", "0", "t.nwk", "out.png"],
     "invalid size: width and height in inches and dpi must be positive, at most 20000 pixels"),
])
def test_refuses_bad_input_and_leaves_the_output_alone(tmp_path, arguments, message):
    write_fit(tmp_path)
    (tmp_path / "out.png").write_text("old")
    r = run_tool("treeplot.py", arguments, tmp_path)
    assert r.returncode == 1
    assert r.stderr == message + "\n"
    assert (tmp_path / "out.png").read_text() == "old"


# mvgfit prints nan in the error column and its note in a fourth where a
# jackknife error does not exist.
NOTED_SE = ("parameter\tvalue\tstandard error\nedge 0\t3.01e-02\tnan\tat bound\n"
            "edge 1\t4.98e-02\tnan\tnot identified\nedge 2,3\t4.08e-02\t1.5e-03\n"
            "edge 2\t6.11e-02\tnan\nedge 3\t3.89e-02\t1.0e-03\n")


def test_a_noted_jackknife_row_shows_its_note_never_nan(tmp_path):
    import tarn_formats
    import treeplot
    (tmp_path / "t.se").write_text(NOTED_SE)
    rows = tarn_formats.read_parameter_table(str(tmp_path / "t.se"))
    assert [row.note for row in rows] == ["at bound", "not identified", "", "", ""]
    assert [treeplot.error_text(row, "\u00b1 %.2g") for row in rows] == [
        "(at bound)", "(not identified)", "\u00b1 0.0015", "", "\u00b1 0.001"]
    # Drawn whole, as a tree and as a table.
    write_fit(tmp_path)
    for arguments in (["--se", "t.se", "t.nwk", "tree.png"], ["--table", "t.se", "table.png"]):
        r = run_tool("treeplot.py", arguments, tmp_path)
        assert r.returncode == 0, r.stderr


@pytest.mark.parametrize("script, command", [("treeplot.py", "tarn-treeplot"), ("qplot.py", "tarn-qplot"),
                                             ("ksweep.py", "tarn-sweep")])
def test_version_is_the_programs_banner_under_the_commands_name(tmp_path, script, command):
    import subprocess
    from conftest import program
    banner = subprocess.run([program("genoconv"), "--version"], stdout=subprocess.PIPE, text=True).stdout
    r = run_tool(script, ["--version"], tmp_path)
    assert (r.returncode, r.stderr) == (0, "")
    assert r.stdout == banner.replace("genoconv", command, 1)
    assert "--version" in run_tool(script, ["--help"], tmp_path).stdout
