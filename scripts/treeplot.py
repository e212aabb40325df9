#!/usr/bin/python3
"""Draws what mvgfit fitted: a tree with its drift lengths to scale and the
standardised residuals beside it, or a table of fitted parameters.

    treeplot.py [--names FILE] [--se FILE] [--residuals FILE] [--title TEXT]
                [--width IN] [--height IN] [--dpi N] TREE OUTPUT
    treeplot.py --table FILE [--title TEXT] [--width IN] [--height IN]
                [--dpi N] OUTPUT

TREE is a Newick tree as mvgfit writes it with --tout; its leaves are the
component numbers. Drift runs along the horizontal axis. The two edges at
the root of a bifurcating tree are fitted only by their sum (every path
between components runs through both), so they are drawn as one edge with
the root at its middle and labelled with the sum.

--names FILE   component names: lines "NUMBER NAME", or one name a line in
               component order.
--se FILE      the standard errors mvgfit writes with --jackknife beside the
               tree (TREE.se); each edge is then labelled "length +- error",
               or "length (at bound)" / "(not identified)" where mvgfit
               gives a note instead of an error.
--residuals F  the file of mvgfit --residuals; its standardised residuals
               are drawn as a heatmap beside the tree, in the tree's leaf
               order. They are relative to component 0, which has no row.
--table FILE   draws a table of fitted parameters instead of a tree: FILE is
               a --jackknife standard-error file (PATH.se), or mvgfit's
               standard output saved to a file, as of an admixture-graph
               fit (its jackknife table, else its fitted parameters).

OUTPUT ends in .png or .svg. A PNG is exactly width x dpi by height x dpi
pixels. Errors go to standard error with exit status 1, and OUTPUT is then
left as it was.
"""

import argparse
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import graphplot  # noqa: E402
import tarn_formats  # noqa: E402
import tarn_programs  # noqa: E402
from tarn_formats import leaves_below, read_names, read_standardized  # noqa: E402

PlotError = tarn_formats.FormatError


def check_leaves(root, path):
    names = leaves_below(root)
    if not all(n.isdigit() for n in names) or sorted(int(n) for n in names) != list(range(len(names))):
        raise PlotError("invalid tree '%s': the leaves must be the components 0 to K-1" % path)
    return len(names)


def edge_name(below, k):
    """The name mvgfit gives an edge: the components on its far side from
    component 0, or "0" for component 0's own edge."""
    side = set(int(n) for n in below)
    if 0 in side:
        side = set(range(k)) - side
    if side == set(range(1, k)):
        return "edge 0"
    return "edge " + ",".join(str(n) for n in sorted(side))


def layout(root):
    """x of every node (drift from the root) and y of every leaf, top down."""
    pos = {}
    order = []
    merged = len(root.children) == 2

    def length(node):
        return node.length if node.length is not None else 0.0

    def place(node, x):
        pos[id(node)] = [x, None]
        if not node.children:
            pos[id(node)][1] = float(len(order))
            order.append(node)
            return
        for child in node.children:
            offset = length(child)
            if merged and node is root:
                # The root's two edges are one edge of the unrooted tree.
                offset = (length(root.children[0]) + length(root.children[1])) / 2.0
            place(child, x + offset)
        ys = [pos[id(c)][1] for c in node.children]
        pos[id(node)][1] = (min(ys) + max(ys)) / 2.0

    place(root, 0.0)
    return pos, order


def _figure(args):
    # Imported only once the inputs are known to be good: the import is
    # most of the time a refusal would otherwise take.
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    return plt.figure(figsize=(args.width, args.height), dpi=args.dpi)


def error_text(row, form):
    """The error of a parameter row in form, mvgfit's note in parentheses
    where it has none ("at bound", "not identified"), or "" when it has
    neither (never "nan")."""
    if getattr(row, "note", ""):
        return "(%s)" % row.note
    return form % row[2] if math.isfinite(row[2]) else ""


def draw(args):
    if args.table:
        rows = tarn_formats.read_parameter_table(args.table)
        fig = _figure(args)
        ax = fig.add_axes([0.05, 0.05, 0.9, 0.8])
        ax.axis("off")
        cells = [[row[0], "%.6g" % row[1], error_text(row, "%.3g") or "-"] for row in rows]
        table = ax.table(cellText=cells or [["", "", ""]], colLabels=["parameter", "value", "standard error"],
                         loc="upper center")
        table.scale(1.0, 1.3)
        with_errors = any(math.isfinite(error) for _, _, error in rows)
        fig.suptitle(args.title or ("Fitted parameters with jackknife standard errors" if with_errors
                                    else "Fitted parameters"))
        return fig
    if graphplot.draws(args):
        return graphplot.draw(args, _figure(args))

    root = tarn_formats.read_newick(args.tree)
    k = check_leaves(root, args.tree)
    names = read_names(args.names, k) if args.names else [str(c) for c in range(k)]
    errors = {}
    if args.se:
        errors = {row[0]: row for row in tarn_formats.read_parameter_table(args.se)}
    z = read_standardized(args.residuals, k) if args.residuals else None
    fig = _figure(args)

    tree_ax = fig.add_axes([0.05, 0.12, 0.42 if z else 0.85, 0.76])
    pos, order = layout(root)
    merged = len(root.children) == 2
    labelled = set()

    def label(node, x0, x1, y):
        name = edge_name(leaves_below(node), k)
        if name in labelled:
            return
        labelled.add(name)
        prefix = ""
        if merged and node in root.children:
            # Labelled once, on the second arm: the path between the two
            # arms is the one fitted edge.
            value = sum(c.length or 0.0 for c in root.children)
            second = root.children[1]
            x0, x1, y = pos[id(root)][0], pos[id(second)][0], pos[id(second)][1]
            prefix = "both arms: "
        else:
            value = node.length or 0.0
        caption = prefix + "%.3g" % value
        if name in errors:
            error = error_text(errors[name], "\u00b1 %.2g")
            caption += " " + error if error else ""
        tree_ax.annotate(caption, ((x0 + x1) / 2.0, y), xytext=(0, 3), textcoords="offset points",
                         ha="center", va="bottom", fontsize=7)

    def walk(node):
        x, y = pos[id(node)]
        if node.children:
            ys = [pos[id(c)][1] for c in node.children]
            tree_ax.plot([x, x], [min(ys), max(ys)], color="black", lw=1)
        for child in node.children:
            cx, cy = pos[id(child)]
            colour = "firebrick" if (child.length or 0.0) < 0 and not (merged and node is root) else "black"
            tree_ax.plot([x, cx], [cy, cy], color=colour, lw=1.5)
            label(child, x, cx, cy)
            walk(child)
        if not node.children:
            tree_ax.annotate(" " + names[int(node.name)], (x, y), va="center", ha="left", fontsize=9)

    walk(root)
    xs = [p[0] for p in pos.values()]
    span = (max(xs) - min(xs)) or 1.0
    tree_ax.set_xlim(min(xs) - 0.05 * span, max(xs) + 0.35 * span)
    tree_ax.set_ylim(len(order) - 0.5, -0.5)
    tree_ax.set_yticks([])
    for side in ("left", "right", "top"):
        tree_ax.spines[side].set_visible(False)
    tree_ax.set_xlabel("drift")
    if merged:
        tree_ax.set_title("root's two edges drawn as one (fitted by their sum)", fontsize=8)

    if z:
        leaf_components = [int(n.name) for n in order if n.name != "0"]
        matrix = [[z[a - 1][b - 1] for b in leaf_components] for a in leaf_components]
        heat_ax = fig.add_axes([0.58, 0.2, 0.3, 0.6])
        image = graphplot.heat_map(heat_ax, matrix, [names[c] for c in leaf_components])
        heat_ax.set_title("(S - C) / SE, relative to %s" % names[0], fontsize=9)
        bar_ax = fig.add_axes([0.9, 0.2, 0.02, 0.6])
        fig.colorbar(image, cax=bar_ax)
    fig.suptitle(args.title or "Fitted tree")
    return fig


def main(argv):
    parser = argparse.ArgumentParser(
        prog="treeplot.py", usage="%(prog)s [options] TREE OUTPUT\n       %(prog)s --table FILE [options] OUTPUT",
        description="Draws what mvgfit fitted: a tree with its drift lengths to scale and the standardised "
                    "residuals beside it, or a table of fitted parameters. The two edges at the root of a "
                    "bifurcating tree are fitted only by their sum, so they are drawn as one edge with the root at "
                    "its middle, labelled with the sum.",
        epilog="Errors go to standard error with exit status 1, and OUTPUT is then left as it was.")
    parser.add_argument("paths", nargs="+", metavar="TREE OUTPUT",
                        help="TREE: a Newick tree as mvgfit writes it with --tout, its leaves the component numbers, "
                             "or tarn tree's PREFIX.tree or PREFIX.edges (left out with --table); OUTPUT: the "
                             "picture to write, .png or .svg")
    parser.add_argument("--version", action=tarn_programs.VersionAction, command="tarn-treeplot")
    parser.add_argument("--names", metavar="FILE",
                        help="component names: lines \"NUMBER NAME\", or one name a line in component order")
    parser.add_argument("--se", metavar="FILE",
                        help="the standard errors mvgfit writes with --jackknife beside the tree (TREE.se); each "
                             "edge is then labelled \"length +- error\", or \"(at bound)\" / \"(not identified)\" "
                             "where mvgfit gives a note instead of an error")
    parser.add_argument("--residuals", metavar="FILE",
                        help="the file of mvgfit --residuals; its standardised residuals (relative to component 0) "
                             "are drawn as a heatmap beside the tree, in the tree's leaf order; or tarn tree's "
                             "PREFIX.residuals, drawn as a heat map of z-scores (alone: --residuals FILE OUTPUT)")
    parser.add_argument("--table", metavar="FILE",
                        help="draw a table of fitted parameters instead of a tree: a --jackknife standard-error "
                             "file (PATH.se), or mvgfit's standard output saved to a file")
    parser.add_argument("--title", metavar="TEXT",
                        help="title above the picture (default: \"Fitted tree\", or one naming the table)")
    parser.add_argument("--width", type=float, default=10.0, metavar="IN", help="width in inches (default 10)")
    parser.add_argument("--height", type=float, default=5.0, metavar="IN", help="height in inches (default 5)")
    parser.add_argument("--dpi", type=int, default=100, metavar="N",
                        help="pixels per inch; a PNG is exactly width x dpi by height x dpi pixels (default 100)")
    graphplot.add_help(parser)
    args = parser.parse_args(argv)
    try:
        expected = 1 if args.table or graphplot.residuals_alone(args) else 2
        if len(args.paths) != expected:
            raise PlotError("expected %s" % ("OUTPUT" if args.table else "TREE and OUTPUT"))
        output = args.paths[-1]
        args.tree = None if expected == 1 else args.paths[0]
        extension = os.path.splitext(output)[1].lower()
        if extension not in (".png", ".svg"):
            raise PlotError("unsupported output '%s': the name must end in .png or .svg" % output)
        if not (args.width > 0 and args.height > 0 and args.dpi > 0) or args.width * args.dpi > 20000 \
                or args.height * args.dpi > 20000:
            raise PlotError("invalid size: width and height in inches and dpi must be positive, at most 20000 pixels")
        fig = draw(args)
        # Written beside the output and renamed, so that a failure leaves
        # whatever OUTPUT held before; the picture gets the user's umask.
        try:
            tarn_formats.replace_atomically(
                output, lambda stream: fig.savefig(stream, dpi=args.dpi, format=extension[1:]))
        except OSError:
            raise PlotError("failed to write '%s'" % output)
        print("Writing tree plot to %s" % output)
    except PlotError as error:
        sys.stderr.write("%s\n" % error)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
