"""How the sweep runs one fit: the command line, where its table and
messages go, and what its files say once it has ended. Everything the sweep
knows about the fitting program is here, so that another program (one that
writes PREFIX.K.Q and PREFIX.K.P, say) needs a second route through these
functions and nothing else."""

import os
import subprocess

import tarn_formats
import tarn_programs


class SweepError(Exception):
    """A failure the sweep reports as one line on standard error."""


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
        # tarn runs each fit as `tarn admix`; lemfit and actfit run as designed.
        self.admix = "admix INPUT K" in usage
        if not self.admix and ("--qin" not in usage or "--fin" not in usage):
            raise SweepError("'%s' does not look like tarn, lemfit or actfit: its --help lists no admix command "
                             "and no --qin and --fin" % path)
        self.threads = self.admix or "--threads" in usage
        self.accelerate = not self.admix and "--accelerate" in usage


def _admix_command(program, run, settings):
    """One `tarn admix` fit from a seed. The cross-validation run of a K
    holds its folds out from the best seed's fit; tarn admix splits the
    folds by its first seed, so every K starts at the sweep's first seed
    (the same folds for every K) and runs up to the best one, which stays
    the best of those."""
    if run.fold is None:
        seed, runs = run.seed, 1
    else:
        seed, runs = settings.seed, run.start - settings.seed + 1
    arguments = [program.path, "admix", run.genotypes, str(run.k), "-r", str(runs), "-s", str(seed),
                 "-t", str(settings.threads), "-m", settings.method, "-o", run.base, "-q"]
    if settings.epsilon is not None:
        arguments += ["-e", repr(settings.epsilon)]
    if settings.max_iterations is not None:
        arguments += ["-mi", str(settings.max_iterations)]
    if settings.max_time is not None:
        arguments += ["-mt", repr(settings.max_time)]
    if settings.no_accelerate:
        arguments += ["--no-accelerate"]
    if run.fold is not None:
        arguments += ["--cv", str(settings.folds)]
    return arguments


def command(program, run, settings):
    """The argument vector of one fit: from a seed, or (a cross-validation
    run) from the Q and F of the best full-data run of its K."""
    if program.admix:
        return _admix_command(program, run, settings)
    arguments = [program.path, "-k", str(run.k), "-e", repr(settings.epsilon),
                 "-mi", str(settings.max_iterations), "-qo", run.q, "-fo", run.f]
    if settings.max_time is not None:
        arguments += ["-mt", repr(settings.max_time)]
    if run.fold is None:
        arguments += ["-s", str(run.seed)]
    else:
        start = os.path.join(run.directory, "K%d_seed%d" % (run.k, run.start))
        arguments += ["-qi", start + ".Q", "-fi", start + ".F"]
    if program.threads:
        arguments += ["--threads", str(settings.threads)]
    if settings.accelerate:
        arguments += ["--accelerate"]
    return arguments + [run.genotypes]


def start(program, run, settings):
    """Starts one fit, its table to run.log and its messages to run.err;
    returns the process."""
    for path in (run.record, run.q, run.f) + ((run.admix_log, run.fit_record) if run.admix else ()):
        if os.path.exists(path):
            os.unlink(path)
    with open(run.log, "wb") as log, open(run.err, "wb") as err:
        return subprocess.Popen(command(program, run, settings), stdout=log, stderr=err,
                                stdin=subprocess.DEVNULL)


def converged(delta, epsilon, tarn):
    """Whether lemfit's or actfit's run whose last table line changed the
    log-likelihood by delta stopped by the stopping rule, rather than at the
    iteration cap or the time limit: tarn, which holds the rule, says."""
    if delta is None:
        return False
    try:
        return tarn_programs.query(["converged", repr(delta), repr(epsilon)], tarn) == ["yes"]
    except tarn_programs.QueryError as failure:
        raise SweepError("cannot tell whether a run converged: %s" % failure)


def outcome(run, status, seconds, settings, shape):
    """The record of a fit that ended with status: its last iteration,
    log-likelihood and whether it converged, or why it failed. shape is
    (I, J) of G, which Q and F must match."""
    if status != 0:
        return {"status": "failed", "message": _failure_message(run, status), "seconds": seconds}
    if run.admix:
        return _admix_outcome(run, seconds)
    try:
        iterations, loglik, delta = tarn_formats.read_qf_table(run.log).last()
        problem = check_results(run, shape)
        if problem:
            raise tarn_formats.FormatError(problem)
    except tarn_formats.FormatError as failure:
        return {"status": "failed", "message": str(failure), "seconds": seconds}
    return {"status": "ok", "iterations": iterations, "loglik": loglik, "seconds": seconds,
            "converged": converged(delta, settings.epsilon, settings.tarn)}


def _admix_outcome(run, seconds):
    """The record of a `tarn admix` fit from the record tarn wrote of it
    (PREFIX.K.json): the result written, how it ended, and for a
    cross-validation run the error over every fold."""
    try:
        fit = tarn_formats.read_fit_record(run.fit_record)
        problem = check_results(run, None)
        if problem:
            raise tarn_formats.FormatError(problem)
        if run.fold is not None and (fit.cv is None or not fit.cv.complete):
            raise tarn_formats.FormatError("'%s' holds no CV error over every fold" % run.fit_record)
    except tarn_formats.FormatError as failure:
        return {"status": "failed", "message": str(failure), "seconds": seconds}
    record = {"status": "ok", "iterations": fit.iterations, "loglik": fit.log_likelihood, "seconds": seconds,
              "converged": fit.converged}
    if run.fold is not None:
        record["deviance"], record["cells"] = fit.cv.error * fit.cv.held_out_calls, fit.cv.held_out_calls
        record["fold_errors"] = fit.cv.fold_errors
    return record


def check_results(run, shape):
    """Why run's Q and F cannot be used (missing, cut short, of the wrong
    size), or None when they can. shape is (I, J) of G; a `tarn admix`
    run's record says what it fitted."""
    if run.admix:
        try:
            fit = tarn_formats.read_fit_record(run.fit_record)
        except tarn_formats.FormatError as failure:
            return str(failure)
        shape = (fit.individuals, fit.markers)
    height, width = shape
    for path, expected in ((run.q, (height, run.k)), (run.f, (run.k, width))):
        if not os.path.exists(path):
            return "the run wrote no %s" % os.path.basename(path)
        try:
            matrix = run.read_q() if path == run.q else run.read_f()
        except tarn_formats.FormatError as failure:
            return str(failure)
        if matrix.shape != expected:
            return "'%s' is [%dx%d], not [%dx%d]" % ((path,) + matrix.shape + expected)
    return None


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
