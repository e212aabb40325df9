"""The pictures of qplot and treeplot: written with the user's umask, and
treeplot's table of an admixture-graph fit read straight from mvgfit's
output."""

import math
import os
import stat
import subprocess

import pytest

from conftest import EXAMPLES, png_size, program, run_tool




TREE = "((0:0.0301,1:0.0498):0.0237,(2:0.0611,3:0.0389):0.0171);\n"
Q = "3 2\n0.25 0.75\n1 0\n0.5 0.5\n"


@pytest.mark.parametrize("tool, inputs, arguments", [
    ("qplot.py", {"q.txt": Q}, ["q.txt", "out.png"]),
    ("treeplot.py", {"t.nwk": TREE}, ["t.nwk", "out.png"]),
    ("treeplot.py", {"t.se": "parameter\tvalue\tstandard error\nd\t0.5\t0.1\n"}, ["--table", "t.se", "out.png"]),
])
@pytest.mark.parametrize("mask", [0o022, 0o002])
def test_pictures_take_the_users_umask(tmp_path, tool, inputs, arguments, mask):
    for name, text in inputs.items():
        (tmp_path / name).write_text(text)
    before = os.umask(mask)
    try:
        result = run_tool(tool, arguments, tmp_path)
    finally:
        os.umask(before)
    assert result.returncode == 0, result.stderr
    assert stat.S_IMODE(os.stat(tmp_path / "out.png").st_mode) == 0o666 & ~mask
    assert sorted(os.listdir(tmp_path)) == sorted(list(inputs) + ["out.png"])


def _graph_fit(directory, jackknife):
    """mvgfit's output of the example graph fitted to the bundled data."""
    arguments = [program("mvgfit"), "-mi", "300", "-e", "1e-8", "--ain", os.path.join(EXAMPLES, "hapmap3",
                                                                                      "hapmap3.agi")]
    if jackknife:
        arguments += ["-jk", "10"]
    arguments += [os.path.join(EXAMPLES, "three-populations.dgm"),
                  os.path.join(EXAMPLES, "three-populations.true-f.txt")]
    fit = subprocess.run(arguments, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                         timeout=300)
    assert fit.returncode == 0, fit.stderr
    (directory / "fit.txt").write_text(fit.stdout)
    return fit.stdout


@pytest.mark.parametrize("jackknife", [True, False])
def test_a_graph_fit_is_drawn_from_mvgfits_output(tmp_path, jackknife):
    import tarn_formats
    output = _graph_fit(tmp_path, jackknife)
    rows = tarn_formats.read_parameter_table(str(tmp_path / "fit.txt"))
    assert [name for name, _, _ in rows] == ["d", "c", "p"]
    # Without the jackknife there are no errors to show.
    assert [math.isfinite(error) and error > 0 for _, _, error in rows] == [jackknife] * 3
    # The values are mvgfit's own: the graph's block carries them in full.
    block = output[output.index("[Admixture Graph Output]"):].splitlines()[1:4]
    assert [float(line.split("\t")[1]) for line in block] == pytest.approx([value for _, value, _ in rows],
                                                                            rel=1e-6)
    result = run_tool("treeplot.py", ["--table", "fit.txt", "graph.png", "--dpi", "40"], tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "Writing tree plot to graph.png\n"
    assert png_size(tmp_path / "graph.png") == (400, 200)


def test_output_without_a_fit_is_refused_and_the_picture_kept(tmp_path):
    (tmp_path / "fit.txt").write_text("iter\tduration\tdelta-lle\tlog-likelihood\n")
    (tmp_path / "graph.png").write_text("old")
    result = run_tool("treeplot.py", ["--table", "fit.txt", "graph.png"], tmp_path)
    assert result.returncode == 1
    assert result.stderr == "failed to read table 'fit.txt': expected the heading 'parameter'\n"
    assert (tmp_path / "graph.png").read_text() == "old"
