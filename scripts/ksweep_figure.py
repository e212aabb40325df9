"""The sweep's figure: one row of stacked bars per K, components coloured by
their aligned index so that a colour means the same component in every row,
individuals in one order for all rows (grouped by population when labels are
given); below, the cross-validation error and the best log-likelihood
against K. The chosen K is named in the title, on its row and on the CV
curve; K with runs that did not converge say so on their row, and their CV
points are hollow when that leaves them out of the choice. A PNG is 12
inches wide and 1 inch per K plus 2.5 inches high, at 100 pixels per inch."""

import os

import qplot
from tarn_formats import replace_atomically

WIDTH, ROW_HEIGHT, FOOT_HEIGHT, DPI = 12.0, 1.0, 2.5, 100


def size(rows):
    """The figure's size in inches for the table's rows."""
    drawn = [row for row in rows if "q" in row]
    return WIDTH, ROW_HEIGHT * len(drawn) + FOOT_HEIGHT


def individual_order(rows, labels):
    """qplot's order at the chosen K, else at the K of the lowest CV error,
    else at the largest K; without labels, individuals sorted by their main
    component there."""
    drawn = [row for row in rows if "q" in row]
    scored = [row for row in drawn if row["cv_error"] is not None]
    marked = [row for row in drawn if row.get("chosen")]
    chosen = marked[0] if marked else (min(scored, key=lambda row: (row["cv_error"], row["K"])) if scored
                                       else drawn[-1])
    q = chosen["q"].tolist()
    if labels is None:
        main = [max(range(len(r)), key=lambda c: (r[c], -c)) for r in q]
        order = sorted(range(len(q)), key=lambda i: (main[i], -q[i][main[i]]))
        return order, [("", 0, len(q))]
    return qplot.order(q, labels)


def row_label(row):
    """The name of a K's row of bars, with its flags."""
    text = "K = %d" % row["K"]
    if row.get("chosen"):
        text += "\n(chosen)"
    if row.get("unconverged"):
        text += "\n%d not conv." % len(row["unconverged"])
    return text


def build(rows, labels, chosen=None):
    """The matplotlib figure and its bar axes, one per drawn K."""
    import matplotlib
    matplotlib.use("Agg")
    from matplotlib import pyplot

    drawn = [row for row in rows if "q" in row]
    width, height = size(rows)
    # The constrained layout keeps group names and axis labels inside the
    # figure without changing its size.
    figure = pyplot.figure(figsize=(width, height), dpi=DPI, layout="constrained")
    grid = figure.add_gridspec(len(drawn) + 1, 2, height_ratios=[ROW_HEIGHT] * len(drawn) + [FOOT_HEIGHT])
    order, groups = individual_order(rows, labels)
    colours = qplot._colours(max(row["K"] for row in drawn))
    x = list(range(len(order)))
    bars = []
    for n, row in enumerate(drawn):
        axes = figure.add_subplot(grid[n, :])
        bottom = [0.0] * len(order)
        for c in range(row["K"]):
            share = [min(1.0, max(0.0, row["q"][i, c])) for i in order]
            axes.bar(x, share, width=1.0, bottom=bottom, color=colours[c], linewidth=0)
            bottom = [b + s for b, s in zip(bottom, share)]
        axes.set_xlim(-0.5, len(order) - 0.5)
        axes.set_ylim(0, 1)
        axes.set_yticks([])
        axes.set_ylabel(row_label(row), rotation=0, ha="right", va="center",
                        color="firebrick" if row.get("unconverged") else "black",
                        fontweight="bold" if row.get("chosen") else "normal")
        for _, first, _ in groups[1:]:
            axes.axvline(first - 0.5, color="black", linewidth=1)
        if labels and n == len(drawn) - 1:
            axes.set_xticks([(first + end - 1) / 2 for _, first, end in groups])
            axes.set_xticklabels([label for label, _, _ in groups], rotation=90 if len(groups) > 20 else 0,
                                 fontsize="small")
            axes.tick_params(axis="x", length=0)
        else:
            axes.set_xticks([])
        bars.append(axes)

    ks = [row["K"] for row in rows]
    cv = figure.add_subplot(grid[-1, 0])
    scored = [row for row in rows if row["cv_error"] is not None]
    if scored:
        cv.errorbar([row["K"] for row in scored], [row["cv_error"] for row in scored],
                    yerr=[row["cv_error_sd"] or 0.0 for row in scored], marker="o", capsize=3, color="black")
        left_out = [row for row in scored if row.get("eligible") is False]
        if left_out:
            cv.plot([row["K"] for row in left_out], [row["cv_error"] for row in left_out], linestyle="none",
                    marker="o", markerfacecolor="white", markeredgecolor="firebrick",
                    label="runs not converged")
            cv.legend(fontsize="small", frameon=False)
        for row in scored:
            if row.get("chosen"):
                cv.plot([row["K"]], [row["cv_error"]], linestyle="none", marker="o", markersize=12,
                        markerfacecolor="none", markeredgecolor="tab:red")
    else:
        cv.text(0.5, 0.5, "no cross-validation", ha="center", va="center", transform=cv.transAxes)
    cv.set_xlabel("K")
    cv.set_ylabel("CV error (deviance)")
    likelihood = figure.add_subplot(grid[-1, 1])
    likelihood.plot([row["K"] for row in drawn], [row["best_loglik"] for row in drawn], marker="o", color="black")
    likelihood.set_xlabel("K")
    likelihood.set_ylabel("best log-likelihood")
    likelihood.ticklabel_format(axis="y", style="plain", useOffset=False)
    for axes in (cv, likelihood):
        axes.set_xticks(ks)
        axes.set_xlim(min(ks) - 0.5, max(ks) + 0.5)
    figure.suptitle("chosen K = %d (lowest cross-validation error)" % chosen if chosen is not None
                    else "no K chosen", fontsize="medium")
    return figure, bars


def draw(rows, labels, output, chosen=None):
    from matplotlib import pyplot
    figure, _ = build(rows, labels, chosen)
    extension = os.path.splitext(output)[1].lower()[1:]
    try:
        replace_atomically(output, lambda stream: figure.savefig(stream, format=extension, dpi=DPI))
    finally:
        pyplot.close(figure)
