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


@pytest.mark.parametrize("delta, epsilon, answer", [
    ("1e-5", "1e-4", "yes"),
    ("1e-4", "1e-4", "yes"),
    ("0", "0", "yes"),
    ("2e-4", "1e-4", "no"),
    # A loss never ends a run, however small.
    ("-1e-9", "1e-4", "no"),
    ("nan", "1e-4", "no"),
])
def test_tarn_query_converged_answers_with_the_designed_rule(tmp_path, tarn, delta, epsilon, answer):
    r = tarn_run(tarn, ["query", "converged", delta, epsilon], tmp_path)
    assert (r.returncode, r.stdout, r.stderr) == (0, answer + "\n", "")


@pytest.mark.parametrize("arguments, message", [
    ([], "missing WHAT (cpus, input or converged; see tarn query --help)"),
    (["colour"], "unknown query 'colour' (cpus, input or converged)"),
    (["cpus", "x"], "'cpus' takes 2 arguments, not 1 (see tarn query --help)"),
    (["input"], "'input' takes 1 argument, not 0 (see tarn query --help)"),
    (["converged", "1e-5"], "'converged' takes 2 arguments, not 1 (see tarn query --help)"),
    (["converged", "0.1x", "1"], "invalid DELTA '0.1x'"),
    (["converged", "0.1", ""], "invalid EPSILON ''"),
    # EPSILON is read as lemfit and actfit read -e.
    (["converged", "0.1", "-1"], "invalid value for --epsilon option: -1"),
    (["input", "g.txt"], "unsupported input 'g.txt': give a PLINK fileset (.bed or its prefix), a VCF or BCF (.vcf, "
                         ".vcf.gz, .bcf), a .dgm, a .lgm or a beagle file (.beagle, .beagle.gz)"),
])
def test_tarn_query_refusals_are_one_line(tmp_path, tarn, arguments, message):
    r = tarn_run(tarn, ["query"] + arguments, tmp_path)
    assert (r.returncode, r.stdout, r.stderr) == (1, "", "tarn query: %s\n" % message)


@pytest.mark.parametrize("name, facts", [
    ("g.bed", {"kind": "plink", "prefix": "g", "file": "g.bed", "fam": "g.fam"}),
    ("g", {"kind": "plink", "prefix": "g", "file": "g.bed", "fam": "g.fam"}),
    ("g.fam", {"kind": "plink", "prefix": "g", "file": "g.bed", "fam": "g.fam"}),
    ("g.vcf.gz", {"kind": "vcf", "prefix": "g", "file": "g.vcf.gz"}),
    ("g.beagle.gz", {"kind": "beagle", "prefix": "g", "file": "g.beagle.gz"}),
    ("g.dgm", {"kind": "dgm", "prefix": "g", "file": "g.dgm", "individuals": "g.individuals"}),
    ("g.lgm", {"kind": "lgm", "prefix": "g", "file": "g.lgm", "individuals": "g.individuals"}),
])
def test_tarn_query_input_says_how_tarn_admix_reads_it(tmp_path, tarn, name, facts):
    import tarn_programs
    (tmp_path / "g.bed").write_bytes(b"")
    with_paths = {key: value if key == "kind" else str(tmp_path / value) for key, value in facts.items()}
    assert tarn_programs.input_facts(str(tmp_path / name), tarn) == with_paths
