"""Where the Python tools find the suite's programs: beside their command,
in the build that made the command, in the checkout's build/, on PATH."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "scripts"))
import tarn_programs  # noqa: E402


def _program(path, runnable=True):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as handle:
        handle.write("#!/bin/sh\n")
    os.chmod(path, 0o755 if runnable else 0o644)
    return path


@pytest.fixture
def tree(tmp_path, monkeypatch):
    """An installation (prefix/bin), a build (build/tools, build/src) and a
    checkout, none holding actfit yet, PATH pointing at an empty folder."""
    root = str(tmp_path)
    for folder in ("prefix/bin", "build/tools", "checkout/scripts", "path"):
        os.makedirs(os.path.join(root, folder))
    monkeypatch.setenv("PATH", os.path.join(root, "path"))
    monkeypatch.setattr(tarn_programs, "_CHECKOUT", os.path.join(root, "checkout"))
    monkeypatch.setattr(tarn_programs, "command_dir", None)
    return root


# (the command's folder, the programs present, the one found). Paths are
# relative to the tree; "path/actfit" is on PATH; None means found nowhere.
CASES = [
    ("prefix/bin", ["prefix/bin/actfit", "path/actfit"], "prefix/bin/actfit"),
    ("prefix/bin", ["path/actfit"], "path/actfit"),
    ("build/tools", ["build/src/actfit/actfit", "path/actfit"], "build/src/actfit/actfit"),
    ("build/tools", ["checkout/build/src/actfit/actfit"], None),
    (None, ["checkout/build/src/actfit/actfit", "path/actfit"], "checkout/build/src/actfit/actfit"),
    (None, ["prefix/bin/actfit", "path/actfit"], "path/actfit"),
    (None, [], None),
]


@pytest.mark.parametrize("command_dir, present, found", CASES)
def test_lookup_order(tree, monkeypatch, command_dir, present, found):
    for path in present:
        _program(os.path.join(tree, path))
    if command_dir is not None:
        monkeypatch.setattr(tarn_programs, "command_dir", os.path.join(tree, command_dir))
    expected = os.path.join(tree, found) if found else None
    assert tarn_programs.find("actfit") == expected


def test_a_file_that_cannot_run_is_passed_over(tree, monkeypatch):
    _program(os.path.join(tree, "prefix/bin/actfit"), runnable=False)
    _program(os.path.join(tree, "path/actfit"))
    monkeypatch.setattr(tarn_programs, "command_dir", os.path.join(tree, "prefix/bin"))
    assert tarn_programs.find("actfit") == os.path.join(tree, "path/actfit")


def test_a_file_of_that_name_in_the_working_folder_is_not_taken(tree, monkeypatch):
    # A program found nowhere must not become ./actfit.
    monkeypatch.chdir(tree)
    _program(os.path.join(tree, "actfit"))
    assert tarn_programs.find("actfit") is None
    assert tarn_programs.find("lemfit") is None
