#!/usr/bin/python3
"""Writes a command's manual page (gzipped roff) from what the command itself
prints for --help and --version, so the page cannot drift from the program.

    make_manpage.py --name NAME --summary TEXT --out FILE.1.gz -- COMMAND...

The help text is kept as printed: its headings (lines in capitals,
argparse's "usage:"/"options:" lines, or "Usage: ..."/"Options:" lines) and the closing copyright line become
sections, everything else is set without filling so that columns and
examples stay as the program lays them out.
"""

import argparse
import gzip
import os
import re
import subprocess
import sys

_CAPITAL_HEADING = re.compile(r"^[A-Z][A-Z ]*[A-Z]$")
_ARGPARSE_HEADING = re.compile(r"^([A-Za-z][A-Za-z ]*):(?:\s+(.*))?$")


def _run(command, flag):
    done = subprocess.run(command + [flag], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, timeout=120)
    if done.returncode != 0:
        raise SystemExit("make_manpage.py: '%s %s' exited with %d: %s"
                         % (" ".join(command), flag, done.returncode, done.stderr.decode(errors="replace")))
    return done.stdout.decode()


def _escape(line):
    line = line.replace("\\", "\\e").replace("-", "\\-")
    if line.startswith((".", "'")):
        line = "\\&" + line
    return line


def _sections(help_text):
    """(heading, lines) in order of the help text; text before the first
    heading is a description of its own."""
    sections = [("DESCRIPTION", [])]
    # argparse indents the usage's continuation lines under the text after
    # "usage: "; until the next blank line they lose that much, as the
    # first line loses its prefix.
    trim = 0
    for line in help_text.rstrip("\n").split("\n"):
        capital = _CAPITAL_HEADING.match(line)
        parsed = _ARGPARSE_HEADING.match(line) if not line.startswith(" ") else None
        if not line.strip():
            trim = 0
        if capital:
            sections.append((line, []))
        elif line.startswith("Copyright"):
            # The programs end their usage with it, flush left below BUGS.
            sections.append(("COPYRIGHT", [line]))
        elif parsed and (parsed.group(1).islower() or parsed.group(2) is not None
                         or parsed.group(1)[0].isupper()):
            # "Options:" alone on a line heads a section as "options:" does
            # (GNU-style help); "Usage: ..." is the synopsis as "usage: ..." is.
            heading = "SYNOPSIS" if parsed.group(1).lower() == "usage" else parsed.group(1).upper()
            sections.append((heading, [parsed.group(2)] if parsed.group(2) else []))
            trim = len(parsed.group(1)) + 2 if parsed.group(2) else 0
        else:
            sections[-1][1].append(line[trim:] if line[:trim].isspace() else line)
    return [(heading, lines) for heading, lines in sections if any(line.strip() for line in lines)]


def _dedent(lines):
    indents = [len(line) - len(line.lstrip(" ")) for line in lines if line.strip()]
    cut = min(indents) if indents else 0
    while lines and not lines[0].strip():
        lines = lines[1:]
    while lines and not lines[-1].strip():
        lines = lines[:-1]
    return [line[cut:] for line in lines]


def page(name, summary, help_text, version_text):
    version = version_text.split("\n", 1)[0].split()[-1]
    out = ['.TH "%s" "1" "" "tarn %s" "User Commands"' % (name.upper(), version),
           ".SH NAME", "%s \\- %s" % (_escape(name), _escape(summary))]
    for heading, lines in _sections(help_text):
        out += [".SH %s" % _escape(heading), ".nf"]
        out += [_escape(line) for line in _dedent(lines)]
        out.append(".fi")
    out += [".SH VERSION", ".nf"] + [_escape(line) for line in version_text.rstrip("\n").split("\n")] + [".fi"]
    return "\n".join(out) + "\n"


def main(argv):
    parser = argparse.ArgumentParser(prog="make_manpage.py")
    parser.add_argument("--name", required=True)
    parser.add_argument("--summary", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("command", nargs="+")
    args = parser.parse_args(argv)
    text = page(args.name, args.summary, _run(args.command, "--help"), _run(args.command, "--version"))
    temporary = args.out + ".part"
    # mtime 0 and no file name inside: the same program gives the same bytes.
    with open(temporary, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, compresslevel=9, mtime=0) as packed:
            packed.write(text.encode())
    os.replace(temporary, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
