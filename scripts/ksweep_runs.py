"""The fitting runs of a sweep: how the program is called, where each run
keeps its files, how a finished run is recorded, and the pool that keeps P
runs going at a time.

A run counts as finished only once its record (<name>.json) exists; the
record is written last and atomically, so a sweep killed at any moment
reruns exactly the runs without one."""

import json
import os
import signal
import subprocess
import time

from ksweep_matrix import SweepError, write_text


class Program:
    """A fitting program and the options its usage text offers."""

    def __init__(self, path):
        # A bare name means the file here, as every other path of the sweep does.
        self.path = os.path.abspath(path) if os.path.dirname(path) == "" and os.path.isfile(path) else path
        try:
            usage = subprocess.run([self.path, "--help"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   stdin=subprocess.DEVNULL, timeout=60).stdout.decode(errors="replace")
        except (OSError, subprocess.SubprocessError) as failure:
            raise SweepError("cannot run the fitting program '%s': %s" % (path, failure))
        if "--qin" not in usage or "--fin" not in usage:
            raise SweepError("'%s' does not look like lemfit or actfit: its --help lists no --qin and --fin" % path)
        self.threads = "--threads" in usage
        self.accelerate = "--accelerate" in usage


class Run:
    """One fit: a full-data run (K, seed) or a cross-validation run (K, fold)
    that starts from the Q and F of the full-data run of seed start, the best
    of its K. A cross-validation record made from another start is stale."""

    def __init__(self, directory, genotypes, k, seed=None, fold=None, start=None):
        self.genotypes = genotypes
        self.directory, self.k, self.seed, self.fold, self.start = directory, k, seed, fold, start
        self.name = "K%d_seed%d" % (k, seed) if fold is None else "K%d_fold%d" % (k, fold + 1)
        self.base = os.path.join(directory, self.name)
        self.q, self.f = self.base + ".Q", self.base + ".F"
        self.log, self.err, self.record = self.base + ".log", self.base + ".err", self.base + ".json"

    def label(self, folds):
        if self.fold is None:
            return "K=%d seed %d" % (self.k, self.seed)
        return "K=%d fold %d/%d" % (self.k, self.fold + 1, folds)

    def command(self, program, settings):
        arguments = [program.path, "-k", str(self.k), "-e", repr(settings.epsilon),
                     "-mi", str(settings.max_iterations), "-qo", self.q, "-fo", self.f]
        if self.fold is None:
            arguments += ["-s", str(self.seed)]
        else:
            start = os.path.join(self.directory, "K%d_seed%d" % (self.k, self.start))
            arguments += ["-qi", start + ".Q", "-fi", start + ".F"]
        if program.threads:
            arguments += ["--threads", str(settings.threads)]
        if settings.accelerate:
            arguments += ["--accelerate"]
        return arguments + [self.genotypes]

    def load(self):
        """The record of a finished run, or None."""
        try:
            with open(self.record) as handle:
                record = json.load(handle)
        except (OSError, ValueError):
            return None
        if record.get("start") != self.start:
            return None
        return record

    def save(self, record):
        record["start"] = self.start
        write_text(self.record, json.dumps(record, sort_keys=True) + "\n")


def parse_log(path):
    """The last iteration's number and log-likelihood from a run's table."""
    last = None
    with open(path, errors="replace") as handle:
        for line in handle:
            fields = line.split("\t")
            if len(fields) >= 3 and fields[0].strip().isdigit():
                last = fields
    if last is None:
        raise ValueError("no iteration in the run's table")
    return int(last[0]), float(last[2])


def _failure_message(run, status):
    try:
        with open(run.err, errors="replace") as handle:
            lines = [line.strip() for line in handle if line.strip()]
    except OSError:
        lines = []
    if lines:
        return lines[-1]
    if status < 0:
        return "killed by signal %d" % -status
    return "exit status %d without a message" % status


class _Stopped(Exception):
    pass


def _stop(signum, frame):
    raise _Stopped()


class Pool:
    """Runs at most width programs at a time. finish(run, record) is called
    in this process for every run that ends, successful or not, and may
    return more runs to start."""

    def __init__(self, program, settings, width):
        self.program, self.settings, self.width = program, settings, width

    def _launch(self, run):
        for path in (run.record, run.q, run.f):
            if os.path.exists(path):
                os.unlink(path)
        with open(run.log, "wb") as log, open(run.err, "wb") as err:
            process = subprocess.Popen(run.command(self.program, self.settings),
                                       stdout=log, stderr=err, stdin=subprocess.DEVNULL)
        return process, time.monotonic()

    def _record(self, run, status, seconds):
        if status == 0:
            try:
                iterations, loglik = parse_log(run.log)
                if not (os.path.exists(run.q) and os.path.exists(run.f)):
                    raise ValueError("the run wrote no Q or F")
                return {"status": "ok", "iterations": iterations, "loglik": loglik, "seconds": seconds}
            except (OSError, ValueError) as failure:
                return {"status": "failed", "message": str(failure), "seconds": seconds}
        return {"status": "failed", "message": _failure_message(run, status), "seconds": seconds}

    def run(self, queue, finish):
        queue = list(queue)
        running = []
        previous = signal.signal(signal.SIGTERM, _stop)
        try:
            while queue or running:
                while queue and len(running) < self.width:
                    run = queue.pop(0)
                    running.append((run,) + self._launch(run))
                time.sleep(0.02)
                for entry in list(running):
                    run, process, started = entry
                    status = process.poll()
                    if status is None:
                        continue
                    running.remove(entry)
                    record = self._record(run, status, time.monotonic() - started)
                    queue[:0] = finish(run, record) or []
        except (KeyboardInterrupt, _Stopped):
            for _, process, _ in running:
                process.terminate()
            for _, process, _ in running:
                process.wait()
            raise SweepError("interrupted; run the same command again to resume")
        finally:
            signal.signal(signal.SIGTERM, previous)
