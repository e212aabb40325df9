#!/usr/bin/python3
"""Fits Q and F for a range of K from several seeds each, P runs at a time,
chooses K by cross-validation, aligns the components within and across K,
and writes a summary table, the best and aligned matrices and one figure.

    tarn sweep INPUT [--k 2-8] [--runs R] [--cv F] [-o DIR] [options]

Each fit is a `tarn admix` process, so INPUT is whatever tarn admix reads
(PLINK .bed or prefix, VCF/BCF, .dgm, .lgm, beagle); with --program lemfit
or actfit, INPUT is a .dgm or .lgm. Everything goes under DIR; started
again with the same arguments, the sweep reruns only the runs that did not
finish (and those that failed). See --help for the options and their
defaults.
"""

import argparse
import json
import math
import os
import signal
import sys

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, _HERE)

import tarn_formats  # noqa: E402
import tarn_programs  # noqa: E402
from ksweep_fit import SweepError  # noqa: E402


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        raise SweepError(message)


def parse(argv):
    parser = _Parser(prog="tarn sweep",
                     description="Fits several K from several seeds each with tarn admix, cross-validates, aligns "
                                 "the runs and draws them.")
    parser.add_argument("genotypes", metavar="INPUT",
                        help="what tarn admix reads: PLINK .bed or prefix, VCF/BCF, .dgm, .lgm or beagle")
    parser.add_argument("--version", action=tarn_programs.VersionAction, command="tarn-sweep")
    parser.add_argument("--out", "-o", metavar="DIR",
                        help="directory of the sweep's files (default: INPUT without its extension, plus .sweep)")
    parser.add_argument("--k", "-k", dest="k_values", metavar="K",
                        help="one value (3), a list (2,4,6) or a range (2-8), as tarn admix takes them; K = 1 is "
                             "allowed (default: --kmin .. --kmax)")
    parser.add_argument("--method", choices=("actfit", "lemfit"), default="actfit",
                        help="tarn admix's --method (default actfit)")
    parser.add_argument("--build", metavar="DIR",
                        help="build directory holding src/tarn/tarn (default: tarn beside this tool, else the "
                             "build of this repository, else the one on PATH)")
    parser.add_argument("--program", metavar="PATH",
                        help="tarn, or lemfit or actfit run as designed (default: tarn, found as --build says)")
    parser.add_argument("--kmin", type=int, default=2, help="smallest K (default 2)")
    parser.add_argument("--kmax", type=int, default=10, help="largest K (default 10)")
    parser.add_argument("--runs", "--seeds", "-r", dest="seeds", type=int, default=5, metavar="R",
                        help="runs per K (default 5)")
    parser.add_argument("--seed", "-s", type=int, default=1,
                        help="base seed; the runs of every K use seeds s, s+1, .. (default 1)")
    parser.add_argument("--cv", "--folds", "-v", dest="folds", type=int, default=5, metavar="F",
                        help="cross-validation folds, 0 for none (default 5; hard calls only)")
    parser.add_argument("--cv-seed", type=int, help="seed of the fold split (default: the base seed)")
    parser.add_argument("--epsilon", "-e", type=float,
                        help="tarn admix's -e (default: its own); lemfit and actfit stop when the log-likelihood "
                             "gains this or less in an iteration (default 1e-4)")
    parser.add_argument("--max-iterations", "-mi", type=int,
                        help="iteration cap of every run (default: tarn admix's own; 1000 for lemfit and actfit)")
    parser.add_argument("--max-time", "-mt", type=float, metavar="SECONDS",
                        help="time limit of every run (default none)")
    parser.add_argument("--include-unconverged", action="store_true",
                        help="let K whose runs stopped at the iteration cap or time limit be chosen too")
    parser.add_argument("--parallel", "-P", type=int,
                        help="runs at a time (default: the CPUs this process may use divided by --threads)")
    parser.add_argument("--threads", "-t", type=int, default=1,
                        help="threads of each run, where the program offers --threads (default 1)")
    parser.add_argument("--accelerate", "-a", action="store_true",
                        help="pass --accelerate to lemfit or actfit, where it offers it")
    parser.add_argument("--no-accelerate", action="store_true",
                        help="pass --no-accelerate to tarn admix (plain iterations, without extrapolation)")
    parser.add_argument("--labels", metavar="FILE", help="population label per individual, one per line")
    parser.add_argument("--figure", metavar="PATH", help="figure to write, .png or .svg (default DIR/ksweep.png)")
    args = parser.parse_args(argv)

    if args.k_values is not None:
        args.ks = k_values(args.k_values)
    elif args.kmin < 1 or args.kmax < args.kmin:
        raise SweepError("invalid K range %d .. %d: K starts at 1 at least and --kmax is not below --kmin"
                         % (args.kmin, args.kmax))
    else:
        args.ks = list(range(args.kmin, args.kmax + 1))
    if args.seeds < 1:
        raise SweepError("--seeds must be at least 1")
    if args.seed < 0 or args.seed + args.seeds - 1 > 0xFFFFFFFF:
        raise SweepError("the seeds %d .. %d do not fit the programs' 32-bit seed"
                         % (args.seed, args.seed + args.seeds - 1))
    if args.folds < 0 or args.folds == 1:
        raise SweepError("--folds must be 0 (no cross-validation) or at least 2")
    if args.epsilon is not None and not (args.epsilon >= 0 and math.isfinite(args.epsilon)):
        raise SweepError("--epsilon must be a number of at least 0")
    if args.max_iterations is not None and args.max_iterations < 0:
        raise SweepError("--max-iterations must be at least 0")
    if args.max_time is not None and not (args.max_time >= 0 and math.isfinite(args.max_time)):
        raise SweepError("--max-time must be a number of at least 0")
    if args.threads < 1 or (args.parallel is not None and args.parallel < 1):
        raise SweepError("--parallel and --threads must be at least 1")
    if args.cv_seed is None:
        args.cv_seed = args.seed
    if args.figure is not None and os.path.splitext(args.figure)[1].lower() not in (".png", ".svg"):
        raise SweepError("unsupported image format of '%s'; use .png or .svg" % args.figure)
    if args.program is None and args.build is not None:
        args.program = os.path.join(args.build, "src", "tarn", "tarn")
    if args.program is None:
        args.program = tarn_programs.find("tarn")
        if args.program is None:
            raise SweepError(tarn_programs.not_found("tarn") + "; give --program")
    return args


def k_values(text):
    """The K of "3", "2,4,6" or "2-8" (lists of values and ranges mix), in
    increasing order without repeats."""
    ks = set()
    for part in text.split(","):
        low, dash, high = part.strip().partition("-")
        if not low.isdigit() or (dash and not high.isdigit()):
            raise SweepError("invalid K '%s': give one value (3), a list (2,4,6) or a range (2-8)" % text)
        low, high = int(low), int(high) if dash else int(low)
        if low < 1 or high < low:
            raise SweepError("invalid K '%s': K starts at 1 at least and a range does not fall" % text)
        ks.update(range(low, high + 1))
    return sorted(ks)


def the_tarn(args, program):
    """The tarn that answers the sweep's questions on its input and the
    machine: the fitting program itself when it is tarn."""
    if program.admix:
        return program.path
    if args.build is not None:
        return os.path.join(args.build, "src", "tarn", "tarn")
    return tarn_programs.find("tarn")


def read_input(args, program):
    """How INPUT is read, as tarn says (tarn_programs.input_facts), with the
    defaults that follow from it and from the CPUs tarn may use. lemfit and
    actfit read only their own matrices."""
    tarn = args.tarn = the_tarn(args, program)
    if tarn is None:
        raise SweepError(tarn_programs.not_found("tarn") + "; the sweep asks tarn how INPUT is read (give --build)")
    try:
        args.input = tarn_programs.input_facts(args.genotypes, tarn)
    except tarn_programs.QueryError as failure:
        if program.admix:
            raise SweepError(str(failure))
        args.input = {"kind": None}
    if not program.admix and args.input["kind"] not in ("dgm", "lgm"):
        raise SweepError("unsupported genotype file '%s'; G is a .dgm or .lgm file" % args.genotypes)
    try:
        if args.parallel is None:
            args.parallel = max(1, tarn_programs.cpus(tarn) // args.threads)
    except tarn_programs.QueryError as failure:
        raise SweepError(str(failure))
    if not os.path.isfile(args.input["file"]):
        raise SweepError("failed to open genotype matrix '%s'" % args.genotypes)
    if args.out is None:
        args.out = args.input["prefix"] + ".sweep"
    args.figure = args.figure or os.path.join(args.out, "ksweep.png")
    return args.input["kind"]


def hard_calls(kind):
    """Whether INPUT holds hard calls, which cross-validation scores: not a
    likelihood matrix nor a beagle file."""
    return kind not in ("lgm", "beagle")


def individuals(args, kind):
    """The number of individuals of INPUT, where it is known without reading
    the genotypes; None for VCF/BCF and beagle, whose labels are checked
    against Q at the end."""
    if kind in ("dgm", "lgm"):
        return tarn_formats.matrix_size(args.genotypes)[0]
    if kind == "plink":
        return len(tarn_formats.read_fam(args.input["fam"])[0])
    return None


def check_settings(args, program, cross_validation):
    """Records what decides the runs' results in DIR/sweep.json, or checks
    that a sweep resumed in DIR was made with the same."""
    status = os.stat(args.input["file"])
    settings = {
        "genotypes": os.path.abspath(args.input["file"]),
        "genotype_bytes": status.st_size,
        "genotype_mtime_ns": status.st_mtime_ns,
        "program": os.path.abspath(program.path),
        "epsilon": args.epsilon,
        "max_iterations": args.max_iterations,
        "max_time": args.max_time,
        "accelerate": args.accelerate,
        "folds": args.folds if cross_validation else 0,
        "cv_seed": args.cv_seed if cross_validation else None,
    }
    if program.admix:
        settings.update(method=args.method, no_accelerate=args.no_accelerate)
    path = os.path.join(args.out, "sweep.json")
    if os.path.exists(path):
        try:
            with open(path) as handle:
                before = json.load(handle)
            # Sweeps from before the time limit had none.
            before.setdefault("max_time", None)
        except (OSError, ValueError):
            raise SweepError("cannot read '%s'; it does not hold a sweep's settings" % path)
        changed = sorted(key for key in settings if before.get(key) != settings[key])
        if changed:
            raise SweepError("'%s' holds a sweep made with other settings (%s differ); give another --out "
                             "or remove that directory" % (args.out, ", ".join(changed)))
    else:
        tarn_formats.write_text(path, json.dumps(settings, indent=1, sort_keys=True) + "\n")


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
        self.args, self.program, self.admix = args, program, program.admix
        self.cross_validation = args.folds > 0 and (hard_calls(kind) if self.admix else kind == "dgm")
        # tarn admix holds out every fold of a K in one process.
        self.cv_per_k = 1 if self.admix else args.folds
        self.runs_dir = os.path.join(args.out, "runs")
        self.ks = args.ks
        self.seeds = list(range(args.seed, args.seed + args.seeds))
        self.full = {k: [Run(self.runs_dir, args.genotypes, k, seed=s, admix=self.admix) for s in self.seeds]
                     for k in self.ks}
        self.cv = {}
        self.records = {}
        self.codes = self.fold = None
        self.finished_now = 0
        self.seconds_now = 0.0
        self.shape = None if self.admix else tarn_formats.matrix_size(args.genotypes)

    def load(self, run):
        return run.load(self.shape, self.args.epsilon, self.args.tarn)

    def prepare_folds(self):
        from ksweep_cv import assign_folds, write_masked
        from tarn_formats import read_dgm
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

    def cv_plan(self, k, start):
        from ksweep_runs import ALL_FOLDS, Run
        if self.admix:
            return [Run(self.runs_dir, self.args.genotypes, k, fold=ALL_FOLDS, start=start, admix=True)]
        return [Run(self.runs_dir, self.masked[n], k, fold=n, start=start) for n in range(self.args.folds)]

    def cv_runs(self, k):
        """The fold runs of K still to run, once all its seeds are done; None
        before. A K without a finished seed gets no fold runs."""
        if not self.cross_validation or any(r.name not in self.records for r in self.full[k]):
            return None
        start = self.best_seed(k)
        if start is None:
            return []
        self.cv[k] = self.cv_plan(k, start)
        pending = []
        for run in self.cv[k]:
            record = self.load(run)
            if record is not None and record["status"] == "ok":
                self.records[run.name] = record
            else:
                pending.append(run)
        return pending

    def finish(self, run, record):
        from ksweep_cv import held_out_deviance
        from tarn_formats import FormatError, read_matrix
        if record["status"] == "ok" and run.fold is not None and not self.admix:
            try:
                record["deviance"], record["cells"] = held_out_deviance(
                    self.codes, self.fold, run.fold, read_matrix(run.q), read_matrix(run.f))
            except (SweepError, FormatError) as failure:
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
            line = "%s %s: log-likelihood %.4f, %d iterations%s, %.1f s" % (
                count, run.label(self.args.folds), record["loglik"], record["iterations"],
                "" if record["converged"] else " (NOT CONVERGED: stopped at the iteration cap or time limit)",
                record["seconds"])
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
                self.total -= self.cv_per_k
                self.todo -= predicted
        return more or []

    def run(self):
        from ksweep_runs import Pool
        os.makedirs(self.runs_dir, exist_ok=True)
        if self.cross_validation and not self.admix:
            self.prepare_folds()
        queue, done, retried = [], 0, 0
        # Large K first: those runs take longest, and the pool ends sooner.
        for k in reversed(self.ks):
            for run in self.full[k]:
                record = self.load(run)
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
                start = self.best_seed(k)
                records = [self.load(run) for run in self.cv_plan(k, start)] if start is not None else []
                ready = sum(1 for rec in records if rec and rec["status"] == "ok")
                done += ready
                self.predicted[k] = self.cv_per_k - ready
                pending_cv += self.predicted[k]
        self.total = done + len(queue) + pending_cv
        self.todo = self.total - done
        if done:
            print("%d of %d runs already done; %d to run%s" % (
                done, self.total, self.todo, " (%d failed before and run again)" % retried if retried else ""),
                flush=True)
        Pool(self.program, self.args, self.args.parallel, self.shape).run(queue, self.finish)


def describe(args, program, kind, cross_validation):
    threads = ("%d threads each" % args.threads) if program.threads else "the program runs single-threaded"
    ks = ("%d .. %d" % (args.ks[0], args.ks[-1]) if args.ks == list(range(args.ks[0], args.ks[-1] + 1))
          else ", ".join(str(k) for k in args.ks))
    print("ksweep: %s%s on %s, K = %s, %d seeds per K (%s), %d runs at a time (%s)" % (
        args.program, " admix" if program.admix else "", args.genotypes, ks, args.seeds,
        ", ".join(str(s) for s in range(args.seed, args.seed + args.seeds)), args.parallel, threads))
    if program.admix:
        print("stopping rule: tarn admix's%s%s%s%s" % (
            "" if args.epsilon is None else ", -e %g" % args.epsilon,
            "" if args.max_iterations is None else ", at most %d iterations" % args.max_iterations,
            "" if args.max_time is None else ", at most %g s" % args.max_time,
            "; --no-accelerate" if args.no_accelerate else ""))
    else:
        print("stopping rule: epsilon %g, at most %d iterations%s%s" % (
            args.epsilon, args.max_iterations,
            "" if args.max_time is None else ", at most %g s" % args.max_time,
            "; --accelerate" if args.accelerate else ""))
    if cross_validation and program.admix:
        print("cross-validation: %d folds of the observed genotypes, split with seed %d and held out by tarn admix "
              "--cv from the best seed's fit" % (args.folds, args.seed))
    elif cross_validation:
        print("cross-validation: %d folds of the observed genotypes, split with seed %d" % (args.folds, args.cv_seed))
    elif args.folds > 0 and not hard_calls(kind):
        print("cross-validation is not offered for %s input: held-out cells are scored against hard "
              "genotype calls, which a likelihood matrix does not hold; the CV columns read NA"
              % (".lgm" if kind == "lgm" else "beagle"))
    sys.stdout.flush()


class _Stopped(BaseException):
    """A terminating signal, raised where the sweep is so that every write
    in progress removes its temporary on the way out."""


def _stop(signum, frame):
    raise _Stopped()


def _remove_stale_temporaries(args):
    """What a sweep killed outright (SIGKILL, a power cut) left half
    written. Safe only under the folder's lock."""
    for directory in ("runs", "cv", "best", "aligned"):
        tarn_formats.remove_stale_temporaries(os.path.join(args.out, directory))
    tarn_formats.remove_stale_temporaries(args.out, ["sweep.json", "summary.tsv", "failures.tsv", "report.html",
                                                      os.path.basename(args.figure)])
    tarn_formats.remove_stale_temporaries(os.path.dirname(args.figure) or ".", [os.path.basename(args.figure)])


def main(argv):
    previous = {number: signal.signal(number, _stop) for number in (signal.SIGTERM, signal.SIGHUP)}
    lock = None
    try:
        args = parse(argv)
        from ksweep_fit import Program
        from ksweep_lock import Busy, FolderLock
        program = Program(args.program)
        kind = read_input(args, program)
        if not program.admix:
            # lemfit's and actfit's own defaults never stop; these do.
            args.epsilon = 1e-4 if args.epsilon is None else args.epsilon
            args.max_iterations = 1000 if args.max_iterations is None else args.max_iterations
        if program.admix and args.cv_seed != args.seed:
            raise SweepError("tarn admix splits the folds by the first seed; --cv-seed is for lemfit and actfit")
        if program.admix and args.accelerate:
            raise SweepError("tarn admix extrapolates already; --accelerate is for lemfit and actfit")
        if args.no_accelerate and not program.admix:
            raise SweepError("--no-accelerate is for tarn admix; lemfit and actfit run plain unless --accelerate")
        if args.threads > 1 and not program.threads:
            raise SweepError("'%s' does not offer --threads; run without --threads" % args.program)
        if args.accelerate and not program.accelerate:
            raise SweepError("'%s' does not offer --accelerate" % args.program)
        labels = None
        if args.labels:
            labels = tarn_formats.read_labels(args.labels, individuals(args, kind))
        elif kind == "plink":
            labels = tarn_formats.read_fam(args.input["fam"])[0]
        figure_dir = os.path.dirname(args.figure) or "."
        try:
            os.makedirs(args.out, exist_ok=True)
        except OSError as failure:
            raise SweepError("cannot create '%s': %s" % (args.out, failure.strerror or failure))
        if not os.path.isdir(figure_dir):
            raise SweepError("cannot write '%s': no directory '%s'" % (args.figure, figure_dir))
        lock = FolderLock(args.out)
        try:
            lock.acquire(argv)
        except Busy as holder:
            raise SweepError("'%s' is in use by another sweep (%s); wait for it to end or give another --out"
                             % (args.out, holder))
        _remove_stale_temporaries(args)
        sweep = Sweep(args, program, kind)
        check_settings(args, program, sweep.cross_validation)
        describe(args, program, kind, sweep.cross_validation)
        sweep.run()
        from ksweep_report import report
        failures = report(sweep, labels)
    except (SweepError, tarn_formats.FormatError) as failure:
        sys.stderr.write("%s\n" % failure)
        return 1
    except (KeyboardInterrupt, _Stopped):
        tarn_formats.temporaries.remove_all()
        sys.stderr.write("interrupted; run the same command again to resume\n")
        return 1
    except ImportError as failure:
        sys.stderr.write("ksweep.py needs numpy, scipy and matplotlib for this python3 (Debian: python3-numpy "
                         "python3-scipy python3-matplotlib): %s\n" % failure)
        return 1
    except OSError as failure:
        sys.stderr.write("%s: %s\n" % (failure.filename or "ksweep", failure.strerror or failure))
        return 1
    finally:
        if lock is not None:
            lock.release()
        for number, handler in previous.items():
            signal.signal(number, handler)
    if failures:
        for line in failures:
            sys.stderr.write("failed: %s\n" % line)
        sys.stderr.write("%d runs failed; the summary counts them, and the same command runs them again\n"
                         % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
