"""Shared by the tests of the Python tools: the tools importable, the built
programs found as the tools find them (CTest names them in the
environment), and small helpers to run a tool as a user would."""

import os
import struct
import subprocess
import sys

import pytest

REPOSITORY = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPTS = os.path.join(REPOSITORY, "scripts")
EXAMPLES = os.path.join(REPOSITORY, "examples")
sys.path.insert(0, SCRIPTS)


def program(name):
    """A built program: from TARN_<NAME>_PATH, else the repository's build."""
    path = os.environ.get("TARN_%s_PATH" % name.upper().replace("-", "_")) or os.path.join(
        REPOSITORY, "build", "src", name, name)
    if not os.access(path, os.X_OK):
        pytest.fail("the built %s is missing (%s); build it first" % (name, path))
    return path


def run_tool(script, arguments, cwd, timeout=300, env=None, prefix=()):
    """Runs scripts/<script> with arguments; returns the CompletedProcess
    with text output."""
    return subprocess.run(list(prefix) + [sys.executable, os.path.join(SCRIPTS, script)] + list(arguments),
                          cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                          text=True, timeout=timeout, env=env)


@pytest.fixture
def actfit():
    return program("actfit")


@pytest.fixture
def tarn():
    return program("tarn")


_writes_record = {}


def require_fit_record(path, directory):
    """Skips the test, saying why, when the tarn at path writes no record of
    its fits (PREFIX.K.json), which the sweep reads; directory is scratch
    space for the one small fit that tells."""
    if path not in _writes_record:
        subprocess.run([path, "admix", os.path.join(EXAMPLES, "three-populations.dgm"), "2", "-mi", "1", "-q",
                        "-o", os.path.join(str(directory), "g")], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, timeout=300)
        _writes_record[path] = os.path.isfile(os.path.join(str(directory), "g.2.json"))
    if not _writes_record[path]:
        pytest.skip("this tarn admix writes no fit record (PREFIX.K.json), which the sweep reads")


@pytest.fixture
def tarn_admix(tmp_path_factory):
    """tarn, for a test of the sweep running tarn admix."""
    path = program("tarn")
    require_fit_record(path, tmp_path_factory.mktemp("record"))
    return path


def executable(path, text):
    with open(path, "w") as handle:
        handle.write(text)
    os.chmod(path, 0o755)
    return str(path)


def png_size(path):
    """(width, height) of a PNG, from its header."""
    with open(path, "rb") as handle:
        head = handle.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])
