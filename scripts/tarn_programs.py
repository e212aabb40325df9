"""Where the Python tools find the suite's programs (actfit, lemfit, ...):
beside the command that runs them (bin/ of an installation), in the build
that made that command (build/src/<name>/<name>), in the checkout's build/
when a script is run from the checkout, and else on PATH."""

import os
import shutil

# The folder of the command (bin/tarn-sweep, ...) that runs the tool; the
# command sets it, a script run directly leaves it None.
command_dir = None

_CHECKOUT = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))


def _runnable(path):
    return os.path.isfile(path) and os.access(path, os.X_OK)


def find(name):
    """The path of program name, or name itself when it is nowhere, so that
    running it reports it missing under its own name."""
    if command_dir is not None:
        candidates = [os.path.join(command_dir, name), os.path.join(command_dir, os.pardir, "src", name, name)]
    else:
        candidates = [os.path.join(_CHECKOUT, "build", "src", name, name)]
    for candidate in candidates:
        if _runnable(candidate):
            return os.path.normpath(candidate)
    return shutil.which(name) or name
