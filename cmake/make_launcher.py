#!/usr/bin/python3
"""Writes the installed command of one of the Python tools: a small script
for bin/ that runs the tool from the folder of Python modules installed
beside bin/ (share/tarn/python), answers --version with the programs'
banner, and otherwise behaves exactly as the tool run directly.

    make_launcher.py --name tarn-sweep --script ksweep.py --modules ../share/tarn/python \
                     --banner-from PROGRAM --out FILE

--modules is the modules' folder relative to the command's.

The banner is taken from PROGRAM --version (one of the built C++ programs),
with the program's name replaced by the command's, so all commands share
one banner.
"""

import argparse
import os
import sys

# The banner rule is the tools' own, which they use when run from a checkout.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "scripts"))
import tarn_programs  # noqa: E402

_TEMPLATE = '''#!/usr/bin/python3
# The command {name}: runs {script} from the tools' modules, found from
# this file's real path (so that a symbolic link to it works too), and tells
# them where the command is so that they run the programs beside it.
import os
import sys

_BANNER = {banner!r}


def _main():
    arguments = sys.argv[1:]
    # As the C++ programs: help goes before version, and either wins over
    # everything else on the line.
    if "--version" in arguments and "--help" not in arguments and "-h" not in arguments:
        sys.stdout.write(_BANNER)
        return 0
    here = os.path.dirname(os.path.realpath(__file__))
    modules = os.path.normpath(os.path.join(here, {modules!r}))
    # The modules belong to the installation (or to a package, whose removal
    # would leave byte code behind): nothing is written beside them.
    sys.dont_write_bytecode = True
    sys.path.insert(0, modules)
    try:
        import tarn_programs
    except ImportError:
        pass
    else:
        tarn_programs.command_dir = here
    # Run as the script itself would be, but under the command's name, which
    # its usage shows (runpy.run_path would put the script's path there).
    script = os.path.join(modules, {script!r})
    with open(script) as handle:
        code = compile(handle.read(), script, "exec")
    sys.argv[0] = {name!r}
    exec(code, {{"__name__": "__main__", "__file__": script}})
    return 0


if __name__ == "__main__":
    sys.exit(_main())
'''


def banner(program, name):
    try:
        return tarn_programs.banner(program, name)
    except ValueError as failure:
        raise SystemExit("make_launcher.py: %s" % failure)


def main(argv):
    parser = argparse.ArgumentParser(prog="make_launcher.py")
    parser.add_argument("--name", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--modules", required=True)
    parser.add_argument("--banner-from", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args(argv)
    text = _TEMPLATE.format(name=args.name, script=args.script, modules=args.modules,
                            banner=banner(args.banner_from, args.name))
    temporary = args.out + ".part"
    with open(temporary, "w") as handle:
        handle.write(text)
    os.chmod(temporary, 0o755)
    os.replace(temporary, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
