"""The fitting runs of a sweep: where each run keeps its files, how a
finished run is recorded, and the pool that keeps P runs going at a time.

A run counts as finished only once its record (<name>.json) exists and its
Q and F read back whole; the record is written last and atomically, so a
sweep killed at any moment reruns exactly the runs without one, and a run
whose files were cut short afterwards is run again too."""

import json
import os
import time

import ksweep_fit
import tarn_formats


# The fold of a run that holds out every fold in turn in one process.
ALL_FOLDS = "all"


class Run:
    """One fit: a full-data run (K, seed) or a cross-validation run (K, fold)
    that starts from the Q and F of the full-data run of seed start, the best
    of its K. A cross-validation record made from another start is stale."""

    def __init__(self, directory, genotypes, k, seed=None, fold=None, start=None, admix=False):
        self.genotypes, self.admix = genotypes, admix
        self.directory, self.k, self.seed, self.fold, self.start = directory, k, seed, fold, start
        if fold is None:
            self.name = "K%d_seed%d" % (k, seed)
        else:
            self.name = "K%d_cv" % k if fold == ALL_FOLDS else "K%d_fold%d" % (k, fold + 1)
        self.base = os.path.join(directory, self.name)
        self.log, self.err, self.record = self.base + ".log", self.base + ".err", self.base + ".json"
        if admix:
            # tarn admix names its files after the prefix and K.
            self.q, self.f = "%s.%d.Q" % (self.base, k), "%s.%d.P" % (self.base, k)
            self.markers, self.admix_log = "%s.%d.markers" % (self.base, k), "%s.%d.log" % (self.base, k)
            self.fit_record = "%s.%d.json" % (self.base, k)
        else:
            self.q, self.f = self.base + ".Q", self.base + ".F"

    def label(self, folds):
        if self.fold is None:
            return "K=%d seed %d" % (self.k, self.seed)
        if self.fold == ALL_FOLDS:
            return "K=%d cross-validation, %d folds" % (self.k, folds)
        return "K=%d fold %d/%d" % (self.k, self.fold + 1, folds)

    def read_q(self):
        """Q, individuals x K, whichever program wrote it."""
        return tarn_formats.read_q(self.q)

    def read_f(self):
        """F, K x markers, whichever program wrote it."""
        return tarn_formats.read_f(self.f)

    def load(self, shape, epsilon, tarn):
        """The record of a finished run, or None when the run is to be run
        (again): no record, a record from another start, or results that no
        longer read back whole. A record from before convergence was
        recorded gets it from the run's table, as tarn judges it."""
        try:
            with open(self.record) as handle:
                record = json.load(handle)
        except (OSError, ValueError):
            return None
        if not isinstance(record, dict) or record.get("start") != self.start or "status" not in record:
            return None
        if record["status"] == "ok":
            if ksweep_fit.check_results(self, shape) is not None:
                return None
            if "converged" not in record:
                try:
                    delta = tarn_formats.read_qf_table(self.log).last()[2]  # only the designed programs' runs
                    record["converged"] = ksweep_fit.converged(delta, epsilon, tarn)
                except (tarn_formats.FormatError, ksweep_fit.SweepError):
                    return None
        return record

    def save(self, record):
        record["start"] = self.start
        tarn_formats.write_text(self.record, json.dumps(record, sort_keys=True) + "\n")


class Pool:
    """Runs at most width fits at a time. finish(run, record) is called in
    this process for every run that ends, successful or not, and may return
    more runs to start. A signal that stops the sweep arrives as an
    exception; the runs still going are then ended and waited for."""

    def __init__(self, program, settings, width, shape):
        self.program, self.settings, self.width, self.shape = program, settings, width, shape

    def run(self, queue, finish):
        queue = list(queue)
        running = []
        try:
            while queue or running:
                while queue and len(running) < self.width:
                    run = queue.pop(0)
                    running.append((run, ksweep_fit.start(self.program, run, self.settings), time.monotonic()))
                time.sleep(0.02)
                for entry in list(running):
                    run, process, started = entry
                    status = process.poll()
                    if status is None:
                        continue
                    running.remove(entry)
                    record = ksweep_fit.outcome(run, status, time.monotonic() - started, self.settings, self.shape)
                    queue[:0] = finish(run, record) or []
        except BaseException:
            for _, process, _ in running:
                process.terminate()
            for _, process, _ in running:
                process.wait()
            raise
