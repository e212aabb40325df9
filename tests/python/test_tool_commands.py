"""The Python tools as `tarn NAME` runs them from a build tree: qplot on the
.Q that tarn admix writes, and every tool's --help complete, each option
described."""

import os
import re
import subprocess

import numpy
import pytest

import tarn_formats
from conftest import EXAMPLES, png_size

EXAMPLE_POPS = os.path.join(EXAMPLES, "hapmap3", "hapmap3.pops")


def tarn_run(tarn, arguments, cwd):
    return subprocess.run([tarn] + arguments, cwd=str(cwd), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, text=True, timeout=300)


def test_tarn_qplot_draws_the_q_that_tarn_admix_writes(tmp_path, tarn):
    # The field's layout: a row per individual, no size line.
    a = numpy.arange(219) % 7 / 10.0
    q = numpy.column_stack([a, 0.2 * numpy.ones(219), 0.8 - a])
    (tmp_path / "hm3.3.Q").write_text(tarn_formats.format_plain_matrix(q))
    r = tarn_run(tarn, ["qplot", "--labels", EXAMPLE_POPS, "hm3.3.Q", "q.png"], tmp_path)
    assert r.returncode == 0, r.stderr
    assert r.stdout == "Writing Q plot to q.png\n"
    assert png_size(tmp_path / "q.png") == (1200, 300)


def test_tarn_treeplot_runs_and_a_refusal_is_one_line(tmp_path, tarn):
    (tmp_path / "t.nwk").write_text("((0:0.1,1:0.2):0.05,2:0.3);\n")
    r = tarn_run(tarn, ["treeplot", "t.nwk", "t.png"], tmp_path)
    assert r.returncode == 0, r.stderr
    assert png_size(tmp_path / "t.png") == (1000, 500)
    r = tarn_run(tarn, ["treeplot", "t.nwk", "t.jpg"], tmp_path)
    assert (r.returncode, r.stderr) == (1, "unsupported output 't.jpg': the name must end in .png or .svg\n")


def _undescribed(text):
    """The options of an argparse help text that have no description: an
    option line with nothing after its names, and no continuation below."""
    lines = text.splitlines()
    missing = []
    for number, line in enumerate(lines):
        match = re.match(r"^  (-[^ ]+(?: [A-Z_]+)?(?:, -[^ ]+(?: [A-Z_]+)?)*)(\s{2,}\S.*)?$", line)
        if not match or match.group(2):
            continue
        following = lines[number + 1] if number + 1 < len(lines) else ""
        if not re.match(r"^ {6,}\S", following):
            missing.append(match.group(1))
    return missing


@pytest.mark.parametrize("tool", ["sweep", "qplot", "treeplot"])
def test_every_option_of_every_tool_is_described(tmp_path, tarn, tool):
    r = tarn_run(tarn, [tool, "--help"], tmp_path)
    assert r.returncode == 0, r.stderr
    assert r.stderr == ""
    assert "options:" in r.stdout
    assert _undescribed(r.stdout) == []
    # The text ends with a whole sentence, not half of one.
    assert r.stdout.rstrip().endswith((".", ")"))
    r = tarn_run(tarn, ["help", tool], tmp_path)
    assert r.returncode == 0 and "options:" in r.stdout


def test_the_check_finds_an_option_without_words():
    assert _undescribed("options:\n  --names NAMES\n  --se FILE   the errors\n  --dpi N\n"
                        "                described below\n") == ["--names NAMES"]
