"""The installed commands of the Python tools: they run the tool from the
installed modules under their own name, tell it where they are, answer
--version with the programs' banner, and pass the tool's status on."""

import os
import subprocess
import sys

import pytest

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(_HERE, os.pardir, os.pardir, "cmake"))
import make_launcher  # noqa: E402

_TOOL = """import sys
import tarn_programs
print("argv", " ".join(sys.argv))
print("command_dir", tarn_programs.command_dir)
sys.exit(3)
"""

_BANNER = "kavet/fake 0.1.2.3\\nCopyright line\\nProject line\\n"


def _executable(path, text):
    with open(path, "w") as handle:
        handle.write(text)
    os.chmod(path, 0o755)
    return path


@pytest.fixture
def prefix(tmp_path):
    """An installation of one tool, tool.py, as the command tarn-tool."""
    root = str(tmp_path / "prefix")
    modules = os.path.join(root, "share", "tarn", "python")
    os.makedirs(modules)
    os.makedirs(os.path.join(root, "bin"))
    with open(os.path.join(modules, "tool.py"), "w") as handle:
        handle.write(_TOOL)
    with open(os.path.join(_HERE, os.pardir, os.pardir, "scripts", "tarn_programs.py")) as source:
        with open(os.path.join(modules, "tarn_programs.py"), "w") as handle:
            handle.write(source.read())
    fake = _executable(str(tmp_path / "fake"), "#!/bin/sh\nprintf '%s'\n" % _BANNER)
    assert make_launcher.main(["--name", "tarn-tool", "--script", "tool.py", "--modules", "../share/tarn/python",
                               "--banner-from", fake, "--out", os.path.join(root, "bin", "tarn-tool")]) == 0
    return root


def _run(command, *arguments):
    done = subprocess.run([command] + list(arguments), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env={"PATH": "/nonexistent"})
    return done.returncode, done.stdout.decode(), done.stderr.decode()


@pytest.mark.parametrize("arguments, status, first_line", [
    (["--version"], 0, "kavet/tarn-tool 0.1.2.3"),
    (["x", "--version", "y"], 0, "kavet/tarn-tool 0.1.2.3"),
    (["--version", "--help"], 3, "argv tarn-tool --version --help"),
    (["-h", "--version"], 3, "argv tarn-tool -h --version"),
    (["a", "b"], 3, "argv tarn-tool a b"),
    ([], 3, "argv tarn-tool"),
])
def test_version_help_and_the_tools_own_run(prefix, arguments, status, first_line):
    code, out, err = _run(os.path.join(prefix, "bin", "tarn-tool"), *arguments)
    assert (code, out.split("\n")[0], err) == (status, first_line, "")
    if status == 0:
        assert out == "kavet/tarn-tool 0.1.2.3\nCopyright line\nProject line\n"


def test_no_byte_code_is_written_beside_the_installed_modules(prefix):
    _run(os.path.join(prefix, "bin", "tarn-tool"))
    assert sorted(os.listdir(os.path.join(prefix, "share", "tarn", "python"))) == ["tarn_programs.py", "tool.py"]


def test_through_a_link_it_still_finds_its_modules_and_names_its_real_folder(prefix, tmp_path):
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    link = str(elsewhere / "tarn-tool")
    os.symlink(os.path.join(prefix, "bin", "tarn-tool"), link)
    code, out, _ = _run(link, "z")
    assert code == 3
    assert out.split("\n")[1] == "command_dir " + os.path.join(os.path.realpath(prefix), "bin")


def test_a_banner_that_does_not_name_its_program_is_refused(tmp_path):
    other = _executable(str(tmp_path / "other"), "#!/bin/sh\necho 'kavet/something 1.0'\n")
    out = str(tmp_path / "tarn-tool")
    with pytest.raises(SystemExit) as failure:
        make_launcher.main(["--name", "tarn-tool", "--script", "tool.py", "--modules", "m",
                            "--banner-from", other, "--out", out])
    assert "does not name the program" in str(failure.value)
    assert not os.path.exists(out)
