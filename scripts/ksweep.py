#!/usr/bin/python3
"""Fits Q and F for a range of K from several seeds each, P runs at a time,
chooses K by cross-validation, aligns the components within and across K,
and writes a summary table, the best and aligned matrices and one figure.

    ksweep.py [options] --out DIR G

G is a .dgm or .lgm genotype matrix. Everything goes under DIR; started
again with the same arguments, the sweep reruns only the runs that did not
finish (and those that failed). See --help for the options and their
defaults.
"""

import argparse
import json
import math
import os
import sys

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, _HERE)

from ksweep_matrix import SweepError, write_text  # noqa: E402


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        raise SweepError(message)


def parse(argv):
    parser = _Parser(description="Fits K = kmin .. kmax from several seeds each, cross-validates, aligns the "
                                 "runs and draws them.")
    parser.add_argument("genotypes", metavar="G", help="genotype matrix, .dgm or .lgm")
    parser.add_argument("--out", "-o", required=True, metavar="DIR", help="directory of the sweep's files")
    parser.add_argument("--method", choices=("actfit", "lemfit"), default="actfit",
                        help="fitting program (default actfit)")
    parser.add_argument("--build", metavar="DIR",
                        help="build directory holding src/<method>/<method> (default: the program beside the "
                             "installed command, else build/ of this repository, else on PATH)")
    parser.add_argument("--program", metavar="PATH", help="the fitting program itself (overrides --build)")
    parser.add_argument("--kmin", type=int, default=2, help="smallest K (default 2)")
    parser.add_argument("--kmax", type=int, default=10, help="largest K (default 10)")
    parser.add_argument("--seeds", "-r", type=int, default=5, help="runs per K (default 5)")
    parser.add_argument("--seed", "-s", type=int, default=1,
                        help="base seed; the runs of every K use seeds s, s+1, .. (default 1)")
    parser.add_argument("--folds", "-v", type=int, default=5,
                        help="cross-validation folds, 0 for none (default 5; .dgm only)")
    parser.add_argument("--cv-seed", type=int, help="seed of the fold split (default: the base seed)")
    parser.add_argument("--epsilon", "-e", type=float, default=1e-4,
                        help="stop when the log-likelihood gains this or less in an iteration (default 1e-4)")
    parser.add_argument("--max-iterations", "-mi", type=int, default=1000,
                        help="iteration cap of every run (default 1000)")
    parser.add_argument("--parallel", "-P", type=int,
                        help="runs at a time (default: the cores divided by --threads)")
    parser.add_argument("--threads", "-t", type=int, default=1,
                        help="threads of each run, where the program offers --threads (default 1)")
    parser.add_argument("--accelerate", "-a", action="store_true",
                        help="pass --accelerate to the program, where it offers it")
    parser.add_argument("--labels", metavar="FILE", help="population label per individual, one per line")
    parser.add_argument("--figure", metavar="PATH", help="figure to write, .png or .svg (default DIR/ksweep.png)")
    args = parser.parse_args(argv)

    if args.kmin < 1 or args.kmax < args.kmin:
        raise SweepError("invalid K range %d .. %d: K starts at 1 at least and --kmax is not below --kmin"
                         % (args.kmin, args.kmax))
    if args.seeds < 1:
        raise SweepError("--seeds must be at least 1")
    if args.seed < 0 or args.seed + args.seeds - 1 > 0xFFFFFFFF:
        raise SweepError("the seeds %d .. %d do not fit the programs' 32-bit seed"
                         % (args.seed, args.seed + args.seeds - 1))
    if args.folds < 0 or args.folds == 1:
        raise SweepError("--folds must be 0 (no cross-validation) or at least 2")
    if not (args.epsilon >= 0 and math.isfinite(args.epsilon)):
        raise SweepError("--epsilon must be a number of at least 0")
    if args.max_iterations < 0:
        raise SweepError("--max-iterations must be at least 0")
    if args.threads < 1 or (args.parallel is not None and args.parallel < 1):
        raise SweepError("--parallel and --threads must be at least 1")
    if args.cv_seed is None:
        args.cv_seed = args.seed
    if args.parallel is None:
        args.parallel = max(1, (os.cpu_count() or 1) // args.threads)
    args.figure = args.figure or os.path.join(args.out, "ksweep.png")
    if os.path.splitext(args.figure)[1].lower() not in (".png", ".svg"):
        raise SweepError("unsupported image format of '%s'; use .png or .svg" % args.figure)
    if not args.program:
        from tarn_programs import find
        args.program = os.path.join(args.build, "src", args.method, args.method) if args.build else find(args.method)
    return args


def genotype_kind(path):
    extension = os.path.splitext(path)[1]
    if extension not in (".dgm", ".lgm"):
        raise SweepError("unsupported genotype file '%s'; G is a .dgm or .lgm file" % path)
    if not os.path.isfile(path):
        raise SweepError("failed to open genotype matrix '%s'" % path)
    return extension[1:]


def check_settings(args, program, cross_validation):
    """Records what decides the runs' results in DIR/sweep.json, or checks
    that a sweep resumed in DIR was made with the same."""
    status = os.stat(args.genotypes)
    settings = {
        "genotypes": os.path.abspath(args.genotypes),
        "genotype_bytes": status.st_size,
        "genotype_mtime_ns": status.st_mtime_ns,
        "program": os.path.abspath(program.path),
        "epsilon": args.epsilon,
        "max_iterations": args.max_iterations,
        "accelerate": args.accelerate,
        "folds": args.folds if cross_validation else 0,
        "cv_seed": args.cv_seed if cross_validation else None,
    }
    path = os.path.join(args.out, "sweep.json")
    if os.path.exists(path):
        try:
            with open(path) as handle:
                before = json.load(handle)
        except (OSError, ValueError):
            raise SweepError("cannot read '%s'; it does not hold a sweep's settings" % path)
        changed = sorted(key for key in settings if before.get(key) != settings[key])
        if changed:
            raise SweepError("'%s' holds a sweep made with other settings (%s differ); give another --out "
                             "or remove that directory" % (args.out, ", ".join(changed)))
    else:
        write_text(path, json.dumps(settings, indent=1, sort_keys=True) + "\n")


def _duration(seconds):
    seconds = int(round(seconds))
    if seconds < 60:
        return "%d s" % seconds
    if seconds < 3600:
        return "%d min %02d s" % (seconds // 60, seconds % 60)
    return "%d h %02d min" % (seconds // 3600, seconds % 3600 // 60)


class Sweep:
    def __init__(self, args, program, kind):
        from ksweep_runs import Run
        self.args, self.program = args, program
        self.cross_validation = kind == "dgm" and args.folds > 0
        self.runs_dir = os.path.join(args.out, "runs")
        self.ks = list(range(args.kmin, args.kmax + 1))
        self.seeds = list(range(args.seed, args.seed + args.seeds))
        self.full = {k: [Run(self.runs_dir, args.genotypes, k, seed=s) for s in self.seeds] for k in self.ks}
        self.cv = {}
        self.records = {}
        self.codes = self.fold = None
        self.finished_now = 0
        self.seconds_now = 0.0

    def prepare_folds(self):
        from ksweep_cv import assign_folds, read_dgm, write_masked
        self.codes = read_dgm(self.args.genotypes)
        self.fold = assign_folds(self.codes, self.args.folds, self.args.cv_seed)
        directory = os.path.join(self.args.out, "cv")
        os.makedirs(directory, exist_ok=True)
        self.masked = []
        for n in range(self.args.folds):
            path = os.path.join(directory, "fold%d.dgm" % (n + 1))
            if not os.path.exists(path):
                write_masked(path, self.codes, self.fold, n)
            self.masked.append(path)

    def best_seed(self, k):
        finished = [(self.records[r.name]["loglik"], -r.seed, r.seed) for r in self.full[k]
                    if self.records.get(r.name, {}).get("status") == "ok"]
        return max(finished)[2] if finished else None

    def cv_runs(self, k):
        """The fold runs of K still to run, once all its seeds are done; None
        before. A K without a finished seed gets no fold runs."""
        from ksweep_runs import Run
        if not self.cross_validation or any(r.name not in self.records for r in self.full[k]):
            return None
        start = self.best_seed(k)
        if start is None:
            return []
        self.cv[k] = [Run(self.runs_dir, self.masked[n], k, fold=n, start=start) for n in range(self.args.folds)]
        pending = []
        for run in self.cv[k]:
            record = run.load()
            if record is not None and record["status"] == "ok":
                self.records[run.name] = record
            else:
                pending.append(run)
        return pending

    def finish(self, run, record):
        from ksweep_cv import held_out_deviance
        from ksweep_matrix import read_matrix
        if record["status"] == "ok" and run.fold is not None:
            try:
                record["deviance"], record["cells"] = held_out_deviance(
                    self.codes, self.fold, run.fold, read_matrix(run.q), read_matrix(run.f))
            except SweepError as failure:
                record = {"status": "failed", "message": str(failure), "seconds": record["seconds"]}
        run.save(record)
        self.records[run.name] = record
        self.finished_now += 1
        self.todo -= 1
        self.seconds_now += record["seconds"]
        # Runs go P at a time, so the runs left take about their number times
        # the mean run so far, divided by P.
        left = self.seconds_now / self.finished_now * self.todo / self.args.parallel
        count = "[%d/%d]" % (self.total - self.todo, self.total)
        if record["status"] == "ok":
            line = "%s %s: log-likelihood %.4f, %d iterations, %.1f s" % (
                count, run.label(self.args.folds), record["loglik"], record["iterations"], record["seconds"])
            if run.fold is not None:
                line += ", held-out deviance %.6f" % (record["deviance"] / max(record["cells"], 1))
        else:
            line = "%s %s: FAILED: %s" % (count, run.label(self.args.folds), record["message"])
        if self.todo:
            line += "; about %s left" % _duration(left)
        print(line, flush=True)
        more = self.cv_runs(run.k) if run.fold is None else None
        if more is not None:
            predicted = self.predicted.pop(run.k)
            if run.k in self.cv:
                self.todo += len(more) - predicted
            else:
                self.total -= self.args.folds
                self.todo -= predicted
        return more or []

    def run(self):
        from ksweep_runs import Pool
        os.makedirs(self.runs_dir, exist_ok=True)
        if self.cross_validation:
            self.prepare_folds()
        queue, done, retried = [], 0, 0
        # Large K first: those runs take longest, and the pool ends sooner.
        for k in reversed(self.ks):
            for run in self.full[k]:
                record = run.load()
                if record is not None and record["status"] == "ok":
                    self.records[run.name] = record
                    done += 1
                else:
                    retried += record is not None
                    queue.append(run)
        # Fold runs of a K whose seeds are still running count as done when
        # their records started from the seed that is best so far; finish()
        # corrects the count once the best is known.
        self.predicted = {}
        pending_cv = 0
        for k in reversed(self.ks):
            more = self.cv_runs(k)
            if more is not None:
                done += len(self.cv[k]) - len(more) if k in self.cv else 0
                queue.extend(more)
            elif self.cross_validation:
                from ksweep_runs import Run
                start = self.best_seed(k)
                records = [Run(self.runs_dir, "", k, fold=n, start=start).load() for n in range(self.args.folds)]
                ready = sum(1 for rec in records if start is not None and rec and rec["status"] == "ok")
                done += ready
                self.predicted[k] = self.args.folds - ready
                pending_cv += self.predicted[k]
        self.total = done + len(queue) + pending_cv
        self.todo = self.total - done
        if done:
            print("%d of %d runs already done; %d to run%s" % (
                done, self.total, self.todo, " (%d failed before and run again)" % retried if retried else ""),
                flush=True)
        Pool(self.program, self.args, self.args.parallel).run(queue, self.finish)


def describe(args, program, kind, cross_validation):
    threads = ("%d threads each" % args.threads) if program.threads else "the program runs single-threaded"
    print("ksweep: %s on %s, K = %d .. %d, %d seeds per K (%s), %d runs at a time (%s)" % (
        args.program, args.genotypes, args.kmin, args.kmax, args.seeds,
        ", ".join(str(s) for s in range(args.seed, args.seed + args.seeds)), args.parallel, threads))
    print("stopping rule: epsilon %g, at most %d iterations%s" % (
        args.epsilon, args.max_iterations, "; --accelerate" if args.accelerate else ""))
    if cross_validation:
        print("cross-validation: %d folds of the observed genotypes, split with seed %d" % (args.folds, args.cv_seed))
    elif kind == "lgm" and args.folds > 0:
        print("cross-validation is not offered for .lgm input: held-out cells are scored against hard "
              "genotype calls, which a likelihood matrix does not hold; the CV columns read NA")
    sys.stdout.flush()


def main(argv):
    try:
        args = parse(argv)
        kind = genotype_kind(args.genotypes)
        from ksweep_runs import Program
        program = Program(args.program)
        if args.threads > 1 and not program.threads:
            raise SweepError("'%s' does not offer --threads; run without --threads" % args.program)
        if args.accelerate and not program.accelerate:
            raise SweepError("'%s' does not offer --accelerate" % args.program)
        labels = None
        if args.labels:
            import qplot
            try:
                labels = qplot.read_labels(args.labels, _height(args.genotypes))
            except qplot.PlotError as failure:
                raise SweepError(str(failure))
        figure_dir = os.path.dirname(args.figure) or "."
        try:
            os.makedirs(args.out, exist_ok=True)
        except OSError as failure:
            raise SweepError("cannot create '%s': %s" % (args.out, failure.strerror or failure))
        if not os.path.isdir(figure_dir):
            raise SweepError("cannot write '%s': no directory '%s'" % (args.figure, figure_dir))
        sweep = Sweep(args, program, kind)
        check_settings(args, program, sweep.cross_validation)
        describe(args, program, kind, sweep.cross_validation)
        sweep.run()
        from ksweep_report import report
        failures = report(sweep, labels)
    except SweepError as failure:
        sys.stderr.write("%s\n" % failure)
        return 1
    except ImportError as failure:
        sys.stderr.write("ksweep.py needs numpy, scipy and matplotlib for this python3 (Debian: python3-numpy "
                         "python3-scipy python3-matplotlib): %s\n" % failure)
        return 1
    except OSError as failure:
        sys.stderr.write("%s: %s\n" % (failure.filename or "ksweep", failure.strerror or failure))
        return 1
    if failures:
        for line in failures:
            sys.stderr.write("failed: %s\n" % line)
        sys.stderr.write("%d runs failed; the summary counts them, and the same command runs them again\n"
                         % len(failures))
        return 1
    return 0


def _height(path):
    """The number of individuals from G's size line."""
    try:
        with open(path, "rb") as handle:
            return int(handle.read(64).split()[0])
    except (OSError, ValueError, IndexError):
        raise SweepError("failed to read genotype matrix '%s': failed to parse matrix size" % path)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
