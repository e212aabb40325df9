"""Where the tools find the suite's programs: beside themselves (installed
together in one bin/), in the build of the repository they were run from
(build/src/<p>/<p>), else on PATH."""

import os
import shutil

_HERE = os.path.dirname(os.path.abspath(__file__))


def _executable(path):
    return os.path.isfile(path) and os.access(path, os.X_OK)


def candidates(name, here=_HERE):
    """The places looked at, in order; the last entry stands for PATH."""
    return [os.path.join(here, name),
            os.path.join(os.path.dirname(here), "build", "src", name, name)]


def find(name, here=_HERE):
    """The path of program name, or None."""
    for path in candidates(name, here):
        if _executable(path):
            return path
    return shutil.which(name)


def not_found(name, here=_HERE):
    beside, build = candidates(name, here)
    return ("cannot find the program '%s': neither beside this tool (%s), nor in the repository's build (%s), "
            "nor on PATH" % (name, os.path.dirname(beside), build))
