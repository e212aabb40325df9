"""The manual page writer: sections from both kinds of help text, roff
escapes, and the text surviving a real groff rendering word for word."""

import gzip
import os
import shutil
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "cmake"))
import make_manpage  # noqa: E402

PROGRAM_HELP = """USAGE
  prog [options] <g-matrix>

ARGUMENTS
  g-matrix                      the path to a genotype matrix:
                                .dgm or .lgm

OPTIONS
  --help,-h                     shows this help message and exits

DESCRIPTION
  A line with a back\\slash.

  sum_i {
    g_ij * ln[q]
  }

BUGS
  Report problems to <x@y>.

Copyright (c) 2026 the tarn developers
"""

ARGPARSE_HELP = """usage: tool [-h] --out DIR [--kmin KMIN]
            G

Draws things.

positional arguments:
  G                  genotype matrix

options:
  -h, --help         show this help message and exit
"""

GNU_HELP = """Usage: tool sub [options] INPUT K...

Does one thing.

Arguments:
  INPUT                     genotypes

Options:
  -o, --out PREFIX          prefix
"""

VERSION = "kavet/prog 0.1.2.3\nCopyright (c) 2026 the tarn developers\nThe tarn project <x@y>\n"


@pytest.mark.parametrize("help_text, expected", [
    (PROGRAM_HELP, [
        ("USAGE", ["prog [options] <g-matrix>"]),
        ("ARGUMENTS", ["g-matrix                      the path to a genotype matrix:",
                       "                              .dgm or .lgm"]),
        ("OPTIONS", ["--help,-h                     shows this help message and exits"]),
        ("DESCRIPTION", ["A line with a back\\slash.", "", "sum_i {", "  g_ij * ln[q]", "}"]),
        ("BUGS", ["Report problems to <x@y>."]),
        ("COPYRIGHT", ["Copyright (c) 2026 the tarn developers"]),
    ]),
    (ARGPARSE_HELP, [
        ("SYNOPSIS", ["tool [-h] --out DIR [--kmin KMIN]", "     G", "", "Draws things."]),
        ("POSITIONAL ARGUMENTS", ["G                  genotype matrix"]),
        ("OPTIONS", ["-h, --help         show this help message and exit"]),
    ]),
    (GNU_HELP, [
        ("SYNOPSIS", ["tool sub [options] INPUT K...", "", "Does one thing."]),
        ("ARGUMENTS", ["INPUT                     genotypes"]),
        ("OPTIONS", ["-o, --out PREFIX          prefix"]),
    ]),
], ids=["program usage", "argparse help", "GNU help"])
def test_sections_keep_the_help_texts_layout(help_text, expected):
    got = [(heading, make_manpage._dedent(lines)) for heading, lines in make_manpage._sections(help_text)]
    assert got == expected


@pytest.mark.parametrize("line, escaped", [
    ("--help,-h", "\\-\\-help,\\-h"),
    (".dgm (discrete genotype matrix)", "\\&.dgm (discrete genotype matrix)"),
    ("'quoted' first", "\\&'quoted' first"),
    ("a\\b", "a\\eb"),
    ("plain words", "plain words"),
])
def test_roff_escapes(line, escaped):
    assert make_manpage._escape(line) == escaped


def _render(roff):
    done = subprocess.run(["groff", "-man", "-Tascii", "-P-cbou", "-ww", "-rLL=200n"], input=roff.encode(),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    return done.stdout.decode(), done.stderr.decode()


@pytest.mark.skipif(shutil.which("groff") is None, reason="groff is not installed")
@pytest.mark.parametrize("help_text", [PROGRAM_HELP, ARGPARSE_HELP, GNU_HELP],
                         ids=["program usage", "argparse help", "GNU help"])
def test_groff_renders_every_line_of_the_help_without_warnings(help_text):
    rendered, warnings = _render(make_manpage.page("prog", "does one thing", help_text, VERSION))
    assert warnings == ""
    rendered_lines = [line.strip() for line in rendered.split("\n")]
    for line in help_text.split("\n"):
        text = line.strip()
        if text.lower().startswith("usage: "):
            text = text[len("usage: "):]
        if text and not make_manpage._CAPITAL_HEADING.match(text) and not text.endswith(":"):
            assert text in rendered_lines
    assert "prog - does one thing" in rendered_lines
    assert "kavet/prog 0.1.2.3" in rendered_lines


def _fake_program(tmp_path, body):
    path = tmp_path / "fake"
    path.write_text("#!/bin/sh\n" + body)
    path.chmod(0o755)
    return str(path)


def test_the_same_program_gives_the_same_bytes(tmp_path):
    program = _fake_program(tmp_path, 'case "$1" in --help) printf "USAGE\\n  fake\\n";; '
                                      '--version) printf "kavet/fake 1.2.3.4\\n";; esac\n')
    pages = []
    for name in ("a.1.gz", "b.1.gz"):
        out = str(tmp_path / name)
        assert make_manpage.main(["--name", "fake", "--summary", "fakes", "--out", out, "--", program]) == 0
        pages.append(open(out, "rb").read())
    assert pages[0] == pages[1]
    text = gzip.decompress(pages[0]).decode()
    assert text.startswith('.TH "FAKE" "1" "" "tarn 1.2.3.4" "User Commands"\n')
    assert ".SH USAGE\n.nf\nfake\n.fi\n" in text


def test_a_failing_program_leaves_no_page(tmp_path):
    program = _fake_program(tmp_path, 'echo broken >&2; exit 2\n')
    out = str(tmp_path / "fake.1.gz")
    with pytest.raises(SystemExit) as failure:
        make_manpage.main(["--name", "fake", "--summary", "fakes", "--out", out, "--", program])
    assert "exited with 2: broken" in str(failure.value)
    assert os.listdir(str(tmp_path)) == ["fake"]
