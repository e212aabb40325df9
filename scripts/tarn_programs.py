"""Where the Python tools find the suite's programs (actfit, lemfit, ...):
beside the command that runs them (bin/ of an installation) or in the build
that made that command (build/src/<name>/<name>); a tool run from a checkout
looks beside itself and in the checkout's build/. PATH comes last."""

import argparse
import os
import shutil
import subprocess
import sys

# The folder of the installed command (bin/tarn-sweep, ...) that runs the
# tool; the command sets it, a script run directly leaves it None.
command_dir = None

_CHECKOUT = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))


def _runnable(path):
    return os.path.isfile(path) and os.access(path, os.X_OK)


def candidates(name, here=None):
    """The places looked at before PATH, in order. here is the folder of a
    tool run from a checkout (default: this module's own)."""
    if here is None and command_dir is not None:
        return [os.path.join(command_dir, name),
                os.path.normpath(os.path.join(command_dir, os.pardir, "src", name, name))]
    if here is None:
        return [os.path.join(os.path.dirname(os.path.realpath(__file__)), name),
                os.path.join(_CHECKOUT, "build", "src", name, name)]
    return [os.path.join(here, name), os.path.join(os.path.dirname(here), "build", "src", name, name)]


def find(name, here=None):
    """The path of program name, or None when it is nowhere (never a file of
    that name in the working folder)."""
    for path in candidates(name, here):
        if _runnable(path):
            return os.path.normpath(path)
    return shutil.which(name)


class QueryError(Exception):
    """tarn could not answer a query; the message is tarn's one line."""


def query(words, tarn=None):
    """tarn's answer to `tarn query WORDS...` as a list of lines: the rules
    the tools need (the CPU budget, how an input is read) live in tarn
    alone. tarn is the program to ask (default: found as find says)."""
    tarn = tarn or find("tarn")
    if tarn is None:
        raise QueryError(not_found("tarn"))
    try:
        done = subprocess.run([tarn, "query"] + list(words), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, timeout=60)
    except (OSError, subprocess.SubprocessError) as failure:
        raise QueryError("cannot run '%s': %s" % (tarn, failure))
    if done.returncode != 0:
        lines = done.stderr.decode(errors="replace").strip().splitlines()
        message = lines[-1] if lines else "exit status %d" % done.returncode
        raise QueryError(message[len("tarn query: "):] if message.startswith("tarn query: ") else message)
    return done.stdout.decode().splitlines()


def cpus(tarn=None):
    """The CPUs this process may keep busy, as tarn counts them."""
    return int(query(["cpus"], tarn)[0])


def input_facts(path, tarn=None):
    """How tarn admix reads INPUT: a dict with kind (plink, vcf, beagle,
    dgm, lgm), prefix (the results' default prefix), file (the file read
    for the genotypes) and, for a PLINK fileset, fam."""
    return dict(line.split("\t", 1) for line in query(["input", path], tarn))


def not_found(name, here=None):
    beside, build = candidates(name, here)
    return ("cannot find the program '%s': neither beside this tool (%s), nor in the repository's build (%s), "
            "nor on PATH" % (name, os.path.dirname(beside), build))


def banner(program, name):
    """The banner of program --version (the C++ programs' shared one) under
    the command name; ValueError when program does not name itself in it."""
    done = subprocess.run([program, "--version"], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                          check=True, timeout=60)
    first, rest = done.stdout.decode().split("\n", 1)
    own = os.path.basename(program)
    if own not in first:
        raise ValueError("'%s --version' does not name the program: %s" % (program, first))
    return first.replace(own, name, 1) + "\n" + rest


class VersionAction(argparse.Action):
    """--version of a tool run from a checkout: the banner its installed
    command answers with, taken from the built programs when asked."""

    def __init__(self, option_strings, dest, command, **keywords):
        keywords.setdefault("help", "show the version and exit")
        super().__init__(option_strings, dest, nargs=0, default=argparse.SUPPRESS, **keywords)
        self.command = command

    def __call__(self, parser, namespace, values, option_string=None):
        program = find("genoconv")
        if program is None:
            parser.exit(1, not_found("genoconv") + ", whose banner this tool shows\n")
        try:
            text = banner(program, self.command)
        except (OSError, ValueError, subprocess.SubprocessError) as failure:
            parser.exit(1, "%s: cannot tell the version: %s\n" % (self.command, failure))
        sys.stdout.write(text)
        parser.exit(0)
