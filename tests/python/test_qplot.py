"""qplot.py run as a user runs it: the image it writes and its size, both
formats, and its refusals, which leave the output as it was."""

import os

import pytest

from conftest import EXAMPLES, png_size, run_tool

EXAMPLE_POPS = os.path.join(EXAMPLES, "hapmap3", "hapmap3.pops")


def example_q():
    """A Q for the example's 219 individuals, written as lemfit writes it."""
    lines = ["219 3"]
    for i in range(219):
        a, b = (i % 7) / 10.0, (i % 3) / 10.0
        lines.append("\t".join("%.16e" % v for v in (a, b, 1.0 - a - b)))
    return "\n".join(lines) + "\n"


@pytest.mark.parametrize("options, size", [
    ([], (1200, 300)),
    (["--width", "6", "--height", "2", "--dpi", "50"], (300, 100)),
    (["--title", "K = 3", "--dpi", "80"], (960, 240)),
])
def test_draws_the_example_as_png_of_the_requested_size(tmp_path, options, size):
    (tmp_path / "q.txt").write_text(example_q())
    r = run_tool("qplot.py", ["--labels", EXAMPLE_POPS, "q.txt", "q.png"] + options, tmp_path)
    assert r.returncode == 0, r.stderr
    assert r.stdout == "Writing Q plot to q.png\n"
    assert r.stderr == ""
    assert png_size(tmp_path / "q.png") == size
    assert sorted(os.listdir(tmp_path)) == ["q.png", "q.txt"]


def test_draws_svg_and_plots_without_labels(tmp_path):
    # Row sums off 1 by rounding (here 5e-5) are accepted.
    (tmp_path / "q.txt").write_text("3 2\n0.25 0.75\n1 0\n0.5 0.49995\n")
    r = run_tool("qplot.py", ["q.txt", "q.svg"], tmp_path)
    assert r.returncode == 0, r.stderr
    svg = (tmp_path / "q.svg").read_text()
    assert svg.startswith("<?xml")
    assert "<svg" in svg
    r = run_tool("qplot.py", ["q.txt", "sub.png"], tmp_path)
    assert r.returncode == 0, r.stderr
    assert png_size(tmp_path / "sub.png") == (1200, 300)


Q = "2 2\n0.5 0.5\n1 0\n"
ERROR_CASES = [
    ("no arguments", Q, "", [], "the following arguments are required: Q, OUTPUT"),
    ("missing Q", Q, "", ["absent.txt", "out.png"], "failed to open matrix 'absent.txt'"),
    ("bad size", "x 2\n", "", ["q.txt", "out.png"],
     "failed to read matrix 'q.txt': neither a size line nor a row of numbers on line 1"),
    ("half-empty size", "0 2\n", "", ["q.txt", "out.png"], "failed to read matrix 'q.txt': invalid matrix size [0x2]"),
    ("empty matrix", "0 0\n", "", ["q.txt", "out.png"], "Q matrix 'q.txt' is empty"),
    ("bad cell", "2 2\n0.5 0.5\n1 x\n", "", ["q.txt", "out.png"],
     "failed to read matrix 'q.txt': failed to parse matrix value at cell [2,2]"),
    ("missing cell", "2 2\n0.5 0.5\n1\n", "", ["q.txt", "out.png"],
     "failed to read matrix 'q.txt': failed to parse matrix value at cell [2,2]"),
    ("not a number", "2 2\n0.5 0.5\nnan 0\n", "", ["q.txt", "out.png"],
     "failed to read matrix 'q.txt': failed to parse matrix value at cell [2,1]"),
    ("out of range", "2 2\n0.5 0.5\n1.5 -0.5\n", "", ["q.txt", "out.png"],
     "Q matrix 'q.txt' has 1.5 at cell [2,1]; Q values lie between 0 and 1"),
    ("an F matrix", "3 4\n0.1 0.9 0.5 0.2\n0.3 0.6 0.4 0.2\n0.8 0.1 0.5 0.2\n", "", ["q.txt", "out.png"],
     "Q matrix 'q.txt' has row 1 summing to 1.7; each row of Q sums to 1 (is this an F matrix?)"),
    ("a row just short", "2 2\n0.5 0.5\n0.49989 0.5\n", "", ["q.txt", "out.png"],
     "Q matrix 'q.txt' has row 2 summing to 0.99989; each row of Q sums to 1 (is this an F matrix?)"),
    ("too few labels", Q, "A\n", ["--labels", "labels.txt", "q.txt", "out.png"],
     "label file 'labels.txt' has 1 labels, but Q has 2 rows"),
    ("empty label", Q, "A\n\nB\n", ["--labels", "labels.txt", "q.txt", "out.png"],
     "label file 'labels.txt' has an empty label on line 2"),
    ("missing labels", Q, "", ["--labels", "absent.txt", "q.txt", "out.png"],
     "failed to read label file 'absent.txt'"),
    ("unknown image format", Q, "", ["q.txt", "out.jpg"], "unsupported image format of 'out.jpg'; use .png or .svg"),
    ("no such directory", Q, "", ["q.txt", "nowhere/out.png"], "cannot write 'nowhere/out.png': no directory 'nowhere'"),
    ("zero size", Q, "", ["--dpi", "0", "q.txt", "out.png"], "--width, --height and --dpi must be positive"),
    ("bad number option", Q, "", ["--width", "wide", "q.txt", "out.png"],
     "argument --width: invalid float value: 'wide'"),
]


@pytest.mark.parametrize("what, q, labels, arguments, message", ERROR_CASES, ids=[c[0] for c in ERROR_CASES])
def test_errors_leave_the_output_as_it_was(tmp_path, what, q, labels, arguments, message):
    (tmp_path / "q.txt").write_text(q)
    if labels:
        (tmp_path / "labels.txt").write_text(labels)
    (tmp_path / "out.png").write_text("old image")
    before = sorted(os.listdir(tmp_path))
    r = run_tool("qplot.py", arguments, tmp_path)
    assert r.returncode == 1
    assert r.stderr == message + "\n"
    assert r.stdout == ""
    assert (tmp_path / "out.png").read_text() == "old image"
    assert sorted(os.listdir(tmp_path)) == before
