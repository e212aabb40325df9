"""Where the Python tools find the suite's programs (actfit, lemfit, ...):
beside the command that runs them (bin/ of an installation) or in the build
that made that command (build/src/<name>/<name>); a tool run from a checkout
looks beside itself and in the checkout's build/. PATH comes last."""

import os
import shutil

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


def not_found(name, here=None):
    beside, build = candidates(name, here)
    return ("cannot find the program '%s': neither beside this tool (%s), nor in the repository's build (%s), "
            "nor on PATH" % (name, os.path.dirname(beside), build))
