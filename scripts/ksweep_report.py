"""What a sweep leaves behind: the components aligned within and across K,
the choice of K, the summary table, the best and aligned matrices, the
figure and the report page."""

import os

import numpy

from ksweep_align import match, mean_abs_difference
from tarn_formats import (check_label_count, format_plain_matrix, read_text, write_matrix,
                          write_text)

COLUMNS = ("K", "runs_finished", "runs_failed", "best_seed", "best_loglik", "runs_in_main_mode",
           "mean_aligned_q_diff", "cv_error", "cv_error_sd", "seconds", "runs_not_converged", "chosen")

# Runs whose log-likelihood is within this of the best reached the same optimum.
MAIN_MODE = 1.0


def _number(value, digits):
    return "NA" if value is None else "%.*f" % (digits, value)


def summarise(sweep):
    """Per K the figures of the table, the aligned best Q and F, and the
    aligned Q of every finished run, as a list of dicts in order of K."""
    rows, reference = [], None
    for k in sweep.ks:
        runs = sweep.full[k]
        records = [sweep.records.get(r.name) for r in runs]
        finished = [(r, rec) for r, rec in zip(runs, records) if rec and rec["status"] == "ok"]
        cv_runs = sweep.cv.get(k, [])
        cv_records = [sweep.records.get(r.name) for r in cv_runs]
        row = {"K": k, "runs_finished": len(finished), "best_seed": None, "best_loglik": None,
               "runs_in_main_mode": None, "mean_aligned_q_diff": None, "cv_error": None, "cv_error_sd": None,
               "failures": [], "aligned": []}
        for run, record in zip(runs + cv_runs, records + cv_records):
            if record and record["status"] != "ok":
                row["failures"].append((run, record["message"]))
        row["runs_failed"] = len(row["failures"])
        row["unconverged"] = [run for run, record in zip(runs + cv_runs, records + cv_records)
                              if record and record["status"] == "ok" and not record.get("converged", True)]
        row["seconds"] = sum(rec["seconds"] for rec in records + cv_records if rec)
        if finished:
            best = sweep.best_seed(k)
            best_run = next(r for r, _ in finished if r.seed == best)
            best_loglik = sweep.records[best_run.name]["loglik"]
            q, f = best_run.read_q(), best_run.read_f()
            order = match(reference, q) if reference is not None else list(range(k))
            q, f = q[:, order], f[order]
            reference = q
            differences = []
            for run, record in finished:
                other = q if run is best_run else run.read_q()
                aligned = other[:, match(q, other)]
                row["aligned"].append((run, aligned))
                if run is not best_run:
                    differences.append(mean_abs_difference(aligned, q))
            row.update(best_seed=best, best_loglik=best_loglik, q=q, f=f, best_run=best_run,
                       runs_in_main_mode=sum(rec["loglik"] >= best_loglik - MAIN_MODE for _, rec in finished),
                       mean_aligned_q_diff=float(numpy.mean(differences)) if differences else None)
        if cv_runs and all(rec and rec["status"] == "ok" for rec in cv_records):
            per_fold = [rec["deviance"] / rec["cells"] for rec in cv_records]
            if len(cv_records) == 1 and len(cv_records[0].get("fold_errors") or []) > 1:
                # tarn admix holds every fold out in one run and reports each.
                per_fold = cv_records[0]["fold_errors"]
            row["cv_error"] = sum(rec["deviance"] for rec in cv_records) / sum(rec["cells"] for rec in cv_records)
            row["cv_error_sd"] = float(numpy.std(per_fold, ddof=1)) if len(per_fold) > 1 else None
            row["cv_folds"] = per_fold if len(per_fold) > 1 else None
        rows.append(row)
    return rows


def choose(rows, include_unconverged):
    """The K of the lowest CV error, among the K whose best run and fold
    runs all converged unless include_unconverged; marks each row's
    "eligible" and "chosen", and returns (K or None, the reason)."""
    for row in rows:
        stopped = [run for run in row["unconverged"] if run.fold is not None or run is row.get("best_run")]
        row["eligible"] = row["cv_error"] is not None and (include_unconverged or not stopped)
        row["chosen"] = False
    eligible = [row for row in rows if row["eligible"]]
    if not eligible:
        if not any(row["cv_error"] is not None for row in rows):
            return None, "no K chosen: no K has a cross-validation error"
        return None, ("no K chosen: every K with a cross-validation error has runs that stopped at the iteration "
                      "cap or time limit (--include-unconverged lets them count)")
    best = min(eligible, key=lambda row: (row["cv_error"], row["K"]))
    best["chosen"] = True
    left_out = [row["K"] for row in rows if row["cv_error"] is not None and not row["eligible"]]
    reason = "chosen K = %d: the lowest cross-validation error, %.6f (sd %s over the folds)" % (
        best["K"], best["cv_error"], _number(best["cv_error_sd"], 6))
    if left_out:
        reason += "; left out as not converged: K = %s" % ", ".join(str(k) for k in left_out)
    return best["K"], reason + _edge(best["K"], [row["K"] for row in rows if row["cv_error"] is not None])


def _edge(chosen, tried):
    """What a choice at the edge of the K tried cannot tell: the error may
    still fall beyond it."""
    if len(tried) < 2:
        return ("; K = %d is the only K with a cross-validation error, so nothing was compared: try a range of K"
                % chosen)
    if chosen == max(tried):
        return ("; K = %d is the largest K tried, so a larger K may have a lower error: try a range reaching past %d"
                % (chosen, chosen))
    if chosen == min(tried) and chosen > 1:
        return ("; K = %d is the smallest K tried, so a smaller K may have a lower error: try a range from below %d"
                % (chosen, chosen))
    return ""


def table(rows):
    lines = ["\t".join(COLUMNS)]
    for row in rows:
        lines.append("\t".join([
            str(row["K"]), str(row["runs_finished"]), str(row["runs_failed"]),
            "NA" if row["best_seed"] is None else str(row["best_seed"]), _number(row["best_loglik"], 4),
            "NA" if row["runs_in_main_mode"] is None else str(row["runs_in_main_mode"]),
            _number(row["mean_aligned_q_diff"], 6), _number(row["cv_error"], 6), _number(row["cv_error_sd"], 6),
            _number(row["seconds"], 1), str(len(row["unconverged"])), "yes" if row.get("chosen") else "no"]))
    return "\n".join(lines) + "\n"


def report(sweep, labels):
    """Writes every result file and prints the table; returns one line per
    failed run."""
    from ksweep_figure import draw
    from ksweep_html import write_report
    out = sweep.args.out
    rows = summarise(sweep)
    chosen, reason = choose(rows, sweep.args.include_unconverged)
    for directory in ("best", "aligned"):
        os.makedirs(os.path.join(out, directory), exist_ok=True)
    prefix = os.path.join(out, "best", os.path.basename(sweep.args.input["prefix"]))
    for row in rows:
        if "q" in row:
            write_matrix(os.path.join(out, "best", "K%d.Q" % row["K"]), row["q"])
            write_matrix(os.path.join(out, "best", "K%d.F" % row["K"]), row["f"])
            # The field's files, columns aligned across K as in the figure.
            write_text("%s.%d.Q" % (prefix, row["K"]), format_plain_matrix(row["q"]))
            write_text("%s.%d.P" % (prefix, row["K"]), format_plain_matrix(row["f"].T))
            if row["best_run"].admix:
                write_text("%s.%d.markers" % (prefix, row["K"]),
                           read_text(row["best_run"].markers, "tarn admix markers"))
        for run, aligned in row["aligned"]:
            write_matrix(os.path.join(out, "aligned", "K%d_seed%d.Q" % (run.k, run.seed)), aligned)
    text = table(rows)
    write_text(os.path.join(out, "summary.tsv"), text)
    failures = ["%s: %s" % (run.label(sweep.args.folds), message) for row in rows for run, message in row["failures"]]
    write_text(os.path.join(out, "failures.tsv"),
               "run\tmessage\n" + "".join("%s\t%s\n" % (run.name, message.replace("\t", " "))
                                           for row in rows for run, message in row["failures"]))
    unconverged = sum(len(row["unconverged"]) for row in rows)
    print("\n" + text, end="")
    if unconverged:
        print("%d runs stopped at the iteration cap or time limit before converging (runs_not_converged); "
              "raise -mi or loosen -e" % unconverged)
    print(reason, flush=True)
    drawn = [row for row in rows if "q" in row]
    if labels is not None and drawn:
        check_label_count(sweep.args.labels or "the .fam", labels, drawn[0]["q"].shape[0])
    if drawn:
        draw(rows, labels, sweep.args.figure, chosen)
        print("Writing the figure to %s" % sweep.args.figure)
        path = os.path.join(out, "report.html")
        write_report(path, rows, labels, sweep, chosen, reason)
        print("Writing the report to %s" % path)
    return failures
