"""treeplot.py on tarn tree's files: the edge list read into a graph, the
pairwise residuals read, admixture weights mapped to colours, the figures
written (graph, residual heat map, both), refusals, and tarn tree's own
output drawn end to end."""

import os
import subprocess

import pytest

from conftest import png_size, run_tool

import graphplot

# Three populations and one event: from the middle of A's edge (n7) into
# the middle of C's (n6), weight 0.25, the pulse's own drift 0.02.
EDGES = ("# parent\tchild\tvalue\tkind: a comment line\n"
         "parent\tchild\tvalue\tkind\tparameter\n"
         "n4\tn5\t0.05\tdrift\te0\n"
         "n5\tn7\t0.05\tdrift\te1\n"
         "n7\tA\t0.05\tdrift\te2\n"
         "n5\tB\t0.2\tdrift\te3\n"
         "n4\tn6\t0.1\tdrift\te4\n"
         "n6\tC\t0.1\tdrift\te5\n"
         "n7\tn6\t0.02\tpulse\te6\n"
         "n7\tn6\t0.25\tadmixture\tw0\n")

RESIDUALS = ("# pairwise distance d(a,b)\n"
             "# variance explained\t0.987654\n"
             "population_a\tpopulation_b\tobserved\tfitted\tresidual\tstandard_error\tz\n"
             "A\tB\t1e-01\t9e-02\t1e-02\t2e-03\t5.0\n"
             "A\tC\t1e-01\t1e-01\t0\t1e-03\t0\n"
             "B\tC\t1e-01\t1.2e-01\t-2e-02\t5e-03\t-4.0\n")


def write_files(directory):
    files = {
        "g.edges": EDGES,
        "g.tree": "((A:0.1,B:0.2):0.15,C:0.1);\n",
        "g.residuals": RESIDUALS,
        "lonely.tree": "((A:0.1,B:0.2):0.15,C:0.1);\n",
        "m.nwk": "((0:0.1,1:0.2):0.15,2:0.1);\n",
    }
    for name, text in files.items():
        (directory / name).write_text(text)


def test_the_edge_list_is_read_into_a_graph(tmp_path):
    write_files(tmp_path)
    edges = graphplot.read_edges(str(tmp_path / "g.edges"))
    assert len(edges) == 8
    assert edges[0] == graphplot.Edge("n4", "n5", 0.05, "drift", "e0")
    assert edges[-1] == graphplot.Edge("n7", "n6", 0.25, "admixture", "w0")
    graph = graphplot.Graph(edges, "g.edges")
    assert graph.root == "n4"
    assert graph.leaves == ["A", "B", "C"]
    assert graph.events == [("n7", "n6", 0.25, 0.02)]
    # Drift from the root along the drift edges; leaves top down, inner
    # nodes midway between their outermost children.
    assert graph.x["A"] == pytest.approx(0.15)
    assert graph.x["B"] == pytest.approx(0.25)
    assert graph.x["C"] == pytest.approx(0.2)
    assert [graph.y[n] for n in ("A", "B", "C", "n7", "n5", "n6", "n4")] == [0, 1, 2, 0, 0.5, 2, 1.25]


def test_the_residuals_are_read_both_ways(tmp_path):
    write_files(tmp_path)
    r = graphplot.read_residuals(str(tmp_path / "g.residuals"))
    assert r.names == ["A", "B", "C"]
    assert r.explained == pytest.approx(0.987654)
    assert r.z[("A", "B")] == r.z[("B", "A")] == 5.0
    assert r.z[("C", "B")] == -4.0
    assert len(r.z) == 6


def test_tarn_trees_files_are_told_from_mvgfits(tmp_path):
    write_files(tmp_path)
    assert graphplot.edge_list_of(str(tmp_path / "g.edges")) == str(tmp_path / "g.edges")
    assert graphplot.edge_list_of(str(tmp_path / "g.tree")) == str(tmp_path / "g.edges")
    assert graphplot.edge_list_of(str(tmp_path / "lonely.tree")) is None
    assert graphplot.edge_list_of(str(tmp_path / "m.nwk")) is None
    assert graphplot.edge_list_of(str(tmp_path / "absent.edges")) is None
    assert graphplot.is_pair_residuals(str(tmp_path / "g.residuals"))
    assert not graphplot.is_pair_residuals(str(tmp_path / "g.edges"))


def test_weights_map_to_colours_along_one_scale():
    from matplotlib.colors import to_hex
    import matplotlib

    plasma = matplotlib.colormaps["plasma"]
    colours = [graphplot.weight_colour(w) for w in (0.0, 0.1, 0.25, 0.5, 0.9, 1.0)]
    assert len(set(to_hex(c) for c in colours)) == 6
    # The scale runs over plasma up to its pale end, which white would hide
    # (within one step of the 256 colours it is sampled into).
    assert colours[0] == pytest.approx(plasma(0.0), abs=0.02)
    assert colours[-1] == pytest.approx(plasma(graphplot.WEIGHT_TOP), abs=0.02)
    assert colours[3] == pytest.approx(plasma(0.5 * graphplot.WEIGHT_TOP), abs=0.02)
    # Out of [0, 1] is held at the ends.
    assert to_hex(graphplot.weight_colour(1.5)) == to_hex(colours[-1])
    assert to_hex(graphplot.weight_colour(-0.5)) == to_hex(colours[0])
    # Redder (more red, less blue) as the weight grows.
    reds = [c[0] for c in colours]
    assert reds == sorted(reds)


@pytest.mark.parametrize("arguments, size", [
    (["g.edges", "out.png"], (1000, 500)),
    (["g.tree", "out.png", "--width", "8", "--height", "4", "--dpi", "50"], (400, 200)),
    (["--residuals", "g.residuals", "out.png"], (1000, 500)),
    (["--residuals", "g.residuals", "g.edges", "out.png", "--dpi", "60"], (600, 300)),
])
def test_the_figure_is_written_at_its_size(tmp_path, arguments, size):
    write_files(tmp_path)
    r = run_tool("treeplot.py", arguments, tmp_path)
    assert r.returncode == 0, r.stderr
    assert r.stdout == "Writing tree plot to out.png\n"
    assert png_size(tmp_path / "out.png") == size


def test_the_drawing_shows_the_weight_in_its_colour_and_the_residuals(tmp_path):
    from matplotlib.colors import to_hex

    write_files(tmp_path)
    r = run_tool("treeplot.py", ["--residuals", "g.residuals", "g.edges", "out.svg", "--title", "Three"], tmp_path)
    assert r.returncode == 0, r.stderr
    svg = (tmp_path / "out.svg").read_text()
    assert to_hex(graphplot.weight_colour(0.25)) in svg
    # Every label is drawn as text (matplotlib writes it into comments).
    for text in ("w = 0.25, drift 0.02", "admixture weight", "variance explained 0.9877", "5.0", "-4.0", "Three"):
        assert text in svg, text


@pytest.mark.parametrize("files, arguments, message", [
    ({}, ["--residuals", "g.residuals", "out.jpg"], "unsupported output 'out.jpg': the name must end in .png or .svg"),
    ({}, ["--names", "x", "g.edges", "out.png"],
     "--names and --se apply to mvgfit's trees; tarn tree's files name their populations"),
    ({}, ["--residuals", "g.residuals", "m.nwk", "out.png"],
     "invalid tree 'm.nwk': expected tarn tree's PREFIX.edges, or its PREFIX.tree beside it"),
    ({"r.txt": "[S]\n1 1\n1\n"}, ["--residuals", "r.txt", "g.edges", "out.png"],
     "invalid residuals 'r.txt': expected tarn tree's PREFIX.residuals beside its graph"),
    ({"bad.edges": EDGES.replace("0.2\tdrift", "x\tdrift")}, ["bad.edges", "out.png"],
     "invalid edge list 'bad.edges': line 6: 'x' is not a number"),
    ({"bad.edges": EDGES.replace("\tdrift\te3", "\tdrift")}, ["bad.edges", "out.png"],
     "invalid edge list 'bad.edges': line 6: expected 5 fields apart by tabs"),
    ({"bad.edges": EDGES.replace("\tdrift\te3", "\tdrfit\te3")}, ["bad.edges", "out.png"],
     "invalid edge list 'bad.edges': line 6: unknown kind 'drfit' (drift, pulse or admixture)"),
    ({"bad.edges": EDGES.replace("0.25\tadmixture", "1.25\tadmixture")}, ["bad.edges", "out.png"],
     "invalid edge list 'bad.edges': line 10: admixture 1.25 out of range"),
    ({"bad.edges": EDGES.replace("0.2\tdrift", "-0.2\tdrift")}, ["bad.edges", "out.png"],
     "invalid edge list 'bad.edges': line 6: drift -0.2 out of range"),
    ({"bad.edges": EDGES.replace("n4\tn6", "n9\tn6")}, ["bad.edges", "out.png"],
     "invalid edge list 'bad.edges': the drift edges make 2 trees, not one"),
    ({"bad.edges": EDGES.replace("n5\tB", "n4\tn7")}, ["bad.edges", "out.png"],
     "invalid edge list 'bad.edges': 'n7' has two drift parents"),
    ({"bad.edges": EDGES.replace("n7\tn6\t0.25", "n8\tn6\t0.25")}, ["bad.edges", "out.png"],
     "invalid edge list 'bad.edges': an admixture edge joins a node of no drift edge"),
    ({"bad.residuals": RESIDUALS.replace("\t-4.0", "\tz")}, ["--residuals", "bad.residuals", "out.png"],
     "invalid residuals 'bad.residuals': line 6: 'z' is not a number"),
    ({"bad.residuals": RESIDUALS.replace("A\tC\t1e-01\t1e-01\t0\t1e-03\t0\n", "")},
     ["--residuals", "bad.residuals", "out.png"],
     "invalid residuals 'bad.residuals': 3 populations need every one of their 3 pairs once"),
    ({"other.residuals": RESIDUALS.replace("C\t", "D\t")}, ["--residuals", "other.residuals", "g.edges", "out.png"],
     "inconsistent residuals 'other.residuals': its populations are not the graph's"),
])
def test_refusals_are_one_line_with_status_1_and_keep_the_output(tmp_path, files, arguments, message):
    write_files(tmp_path)
    for name, text in files.items():
        (tmp_path / name).write_text(text)
    (tmp_path / "out.png").write_text("old")
    r = run_tool("treeplot.py", arguments, tmp_path)
    assert r.returncode == 1
    assert r.stderr == message + "\n"
    assert (tmp_path / "out.png").read_text() == "old"


def test_help_describes_tarn_trees_files(tmp_path):
    r = run_tool("treeplot.py", ["--help"], tmp_path)
    assert r.returncode == 0
    for text in ("PREFIX.edges", "--residuals PREFIX.residuals OUTPUT", "coloured by its weight", "heat map"):
        assert text in r.stdout, text


def test_tarn_trees_output_is_drawn(tmp_path, tarn):
    simulate = os.environ.get("TARN_SIMULATE_PATH")
    if not simulate:
        pytest.skip("tarn-simulate is built with the benchmarks; this build has none")
    (tmp_path / "t.nwk").write_text("(((A:0.05,B:0.04):0.06,C:0.08):0.05,(D:0.06,E:0.05):0.04);\n")
    subprocess.run([simulate, "--tree", "t.nwk", "-j", "4000", "--per-population", "10", "--pulse", "C,E,0.3",
                    "--bed", "sim.bed", "--labels", "sim.pops"], cwd=tmp_path, check=True)
    fit = subprocess.run([tarn, "tree", "sim.bed", "--pops", "sim.pops", "-o", "fit", "-m", "1",
                          "--block-size", "200"], cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True)
    assert fit.returncode == 0, fit.stderr
    edges = graphplot.read_edges(str(tmp_path / "fit.edges"))
    graph = graphplot.Graph(edges, "fit.edges")
    assert sorted(graph.leaves) == ["A", "B", "C", "D", "E"]
    assert len(graph.events) == 1
    r = run_tool("treeplot.py", ["--residuals", "fit.residuals", "fit.tree", "fit.png"], tmp_path)
    assert r.returncode == 0, r.stderr
    assert png_size(tmp_path / "fit.png") == (1000, 500)
