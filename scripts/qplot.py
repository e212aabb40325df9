#!/usr/bin/python3
"""Draws an admixture proportion matrix Q as a stacked bar chart.

One bar per individual, split into the shares of the K components. With a
label file (one population label per line, in the row order of Q) the bars
are grouped by population, the groups in alphabetical order, and sorted
within each group by the share of the group's main component.

    qplot.py [--labels FILE] [--width IN] [--height IN] [--dpi N]
             [--title TEXT] Q OUTPUT

Q is a matrix file as lemfit and actfit write it (the height, the width, then
the cells), or a .Q as tarn admix writes it (one row per individual, no size
line). OUTPUT ends in .png or .svg. A PNG is exactly width x dpi by
height x dpi pixels. Errors go to standard error with exit status 1, and
OUTPUT is then left as it was.
"""

import argparse
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import tarn_formats  # noqa: E402
import tarn_programs  # noqa: E402

# Values this far outside [0, 1] are rounding noise of the optimiser and are
# clipped; anything further out means the file is not a Q matrix.
_TOLERANCE = 1e-6
# Rows of Q written by the fits sum to 1 up to rounding; within this of 1.
_ROW_SUM_TOLERANCE = 1e-4

PlotError = tarn_formats.FormatError


def check_q(rows, path):
    """Q's cells clipped into [0, 1]; the matrix must have cells."""
    if not rows:
        raise PlotError("Q matrix '%s' is empty" % path)
    clipped = []
    for r, row in enumerate(rows):
        for c, value in enumerate(row):
            if value < -_TOLERANCE or value > 1 + _TOLERANCE:
                raise PlotError("Q matrix '%s' has %g at cell [%d,%d]; Q values lie between 0 and 1"
                                % (path, value, r + 1, c + 1))
        # An F matrix or a transposed Q has cells in [0, 1] too; only rows
        # that are proportions make bars of one individual each.
        total = math.fsum(row)
        if abs(total - 1.0) > _ROW_SUM_TOLERANCE:
            raise PlotError("Q matrix '%s' has row %d summing to %.6g; each row of Q sums to 1"
                            " (is this an F matrix?)" % (path, r + 1, total))
        clipped.append([min(1.0, max(0.0, value)) for value in row])
    return clipped


def order(q, labels):
    """The row order of the bars and the groups as (label, first, end) in
    that order. Without labels the rows keep their order in one group."""
    if labels is None:
        return list(range(len(q))), [("", 0, len(q))]
    rows = []
    groups = []
    for label in sorted(set(labels)):
        members = [i for i, l in enumerate(labels) if l == label]
        k = len(q[0])
        means = [sum(q[i][c] for i in members) / len(members) for c in range(k)]
        main = max(range(k), key=lambda c: (means[c], -c))
        # Stable: individuals with equal shares keep their file order.
        members.sort(key=lambda i: -q[i][main])
        groups.append((label, len(rows), len(rows) + len(members)))
        rows.extend(members)
    return rows, groups


def _colours(k):
    from matplotlib import colormaps
    if k <= 10:
        return [colormaps["tab10"](c) for c in range(k)]
    if k <= 20:
        return [colormaps["tab20"](c) for c in range(k)]
    return [colormaps["viridis"](c / (k - 1)) for c in range(k)]


def draw(q, labels, output, width, height, dpi, title):
    import matplotlib
    matplotlib.use("Agg")
    from matplotlib import pyplot

    rows, groups = order(q, labels)
    k = len(q[0])
    colours = _colours(k)
    figure = pyplot.figure(figsize=(width, height), dpi=dpi)
    axes = figure.add_axes([0.06, 0.16, 0.84, 0.70 if title else 0.78])
    x = list(range(len(rows)))
    bottom = [0.0] * len(rows)
    for c in range(k):
        share = [q[i][c] for i in rows]
        axes.bar(x, share, width=1.0, bottom=bottom, color=colours[c], linewidth=0, label=str(c))
        bottom = [b + s for b, s in zip(bottom, share)]
    axes.set_xlim(-0.5, len(rows) - 0.5)
    axes.set_ylim(0, 1)
    axes.set_ylabel("Q")
    if labels:
        axes.set_xticks([(first + end - 1) / 2 for _, first, end in groups])
        # Many groups only fit with their names turned upright.
        upright = len(groups) > 10
        axes.set_xticklabels([label for label, _, _ in groups], rotation=90 if upright else 0,
                             ha="center")
        axes.tick_params(axis="x", length=0)
        for _, first, _ in groups[1:]:
            axes.axvline(first - 0.5, color="black", linewidth=1)
    else:
        axes.set_xticks([])
        axes.set_xlabel("individuals")
    axes.legend(title="component", loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize="small",
                title_fontsize="small", frameon=False)
    if title:
        figure.suptitle(title)

    extension = os.path.splitext(output)[1].lower()
    try:
        tarn_formats.replace_atomically(output, lambda stream: figure.savefig(stream, format=extension[1:], dpi=dpi))
    finally:
        pyplot.close(figure)


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        raise PlotError(message)


def main(argv):
    parser = _Parser(description="Draws Q as a stacked bar chart, one bar per individual. With labels the bars "
                                 "are grouped by population, the groups in alphabetical order, and sorted within each "
                                 "group by the share of the group's main component.",
                     epilog="Errors go to standard error with exit status 1, and OUTPUT is then left as it was.")
    parser.add_argument("q", metavar="Q", help="Q: a matrix file as lemfit and actfit write it, or tarn admix's .Q")
    parser.add_argument("output", metavar="OUTPUT", help="image to write, .png or .svg")
    parser.add_argument("--version", action=tarn_programs.VersionAction, command="tarn-qplot")
    parser.add_argument("--labels", metavar="FILE", help="population label per row of Q, one per line; the bars are "
                        "grouped by label")
    parser.add_argument("--width", type=float, default=12.0, help="width in inches (default 12)")
    parser.add_argument("--height", type=float, default=3.0, help="height in inches (default 3)")
    parser.add_argument("--dpi", type=int, default=100, help="pixels per inch of a PNG (default 100)")
    parser.add_argument("--title", default="", help="title above the chart")
    try:
        args = parser.parse_args(argv)
        extension = os.path.splitext(args.output)[1].lower()
        if extension not in (".png", ".svg"):
            raise PlotError("unsupported image format of '%s'; use .png or .svg" % args.output)
        if not (args.width > 0 and args.height > 0 and args.dpi > 0) or \
                not (math.isfinite(args.width) and math.isfinite(args.height)):
            raise PlotError("--width, --height and --dpi must be positive")
        directory = os.path.dirname(args.output) or "."
        if not os.path.isdir(directory):
            raise PlotError("cannot write '%s': no directory '%s'" % (args.output, directory))
        q = check_q(tarn_formats.read_q(args.q).tolist(), args.q)
        labels = tarn_formats.read_labels(args.labels, len(q)) if args.labels else None
        draw(q, labels, args.output, args.width, args.height, args.dpi, args.title)
    except PlotError as failure:
        sys.stderr.write("%s\n" % failure)
        return 1
    except ImportError as failure:
        sys.stderr.write("qplot.py needs matplotlib for this python3 (Debian: python3-matplotlib): %s\n" % failure)
        return 1
    except OSError as failure:
        sys.stderr.write("cannot write '%s': %s\n" % (args.output, failure.strerror or failure))
        return 1
    print("Writing Q plot to %s" % args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
