"""Drawings of what tarn tree writes: the population graph from its edge list
(PREFIX.edges), admixture edges coloured by weight, and the pairwise
residuals (PREFIX.residuals) as a heat map. treeplot.py calls them when its
inputs are tarn tree's files rather than mvgfit's."""

import argparse
import collections
import math
import os

import tarn_formats

PlotError = tarn_formats.FormatError

HELP = """tarn tree's files (populations by name):
  treeplot.py [--residuals PREFIX.residuals] PREFIX.edges OUTPUT
  treeplot.py [--residuals PREFIX.residuals] PREFIX.tree OUTPUT
  treeplot.py --residuals PREFIX.residuals OUTPUT
TREE may be the edge list tarn tree writes, or its PREFIX.tree with the
PREFIX.edges beside it. The graph is drawn with drift to scale along the
horizontal axis; each admixture event is an arrow from its source edge to
the edge it enters, coloured by its weight (the colour bar) and labelled
with it. --residuals given tarn tree's PREFIX.residuals draws the pairwise
residuals, z = (observed - fitted distance) / its jackknife error, as a
symmetric heat map with a diverging scale: red where the graph fits the
pair too close, blue too far. --names and --se are for mvgfit's trees."""

EDGE_HEADER = "parent\tchild\tvalue\tkind\tparameter"
RESIDUAL_HEADER = "population_a\tpopulation_b\tobserved\tfitted\tresidual\tstandard_error\tz"
KINDS = ("drift", "pulse", "admixture")

Edge = collections.namedtuple("Edge", "parent child value kind parameter")
Residuals = collections.namedtuple("Residuals", "names z explained")


def _first_line(path):
    """The first line that is not a comment, or None when path cannot be
    read as text."""
    try:
        with open(path, "r") as handle:
            for line in handle:
                if not line.startswith("#"):
                    return line.rstrip("\n")
    except (OSError, UnicodeDecodeError):
        return None
    return None


def is_edge_list(path):
    return path is not None and _first_line(path) == EDGE_HEADER


def is_pair_residuals(path):
    return path is not None and _first_line(path) == RESIDUAL_HEADER


def edge_list_of(tree):
    """The edge list to draw for TREE: itself, or PREFIX.edges beside a
    PREFIX.tree that tarn tree wrote; None for anything else."""
    if tree is None:
        return None
    if is_edge_list(tree):
        return tree
    stem, extension = os.path.splitext(tree)
    if extension == ".tree" and is_edge_list(stem + ".edges"):
        return stem + ".edges"
    return None


def _no_heading(what, path, heading):
    return PlotError("invalid %s '%s': expected the heading '%s'" % (what, path, heading.replace("\t", " ")))


def _number(token, path, number):
    try:
        value = float(token)
    except ValueError:
        value = float("nan")
    if not math.isfinite(value) and token != "nan":
        raise PlotError("invalid %s '%s': line %d: '%s' is not a number" % ("edge list", path, number, token))
    return value


def parse_edges(text, path):
    """The edges of an edge list, in file order."""
    edges = []
    header = False
    for number, line in enumerate(text.split("\n"), 1):
        if not line or line.startswith("#"):
            continue
        if not header:
            if line != EDGE_HEADER:
                raise _no_heading("edge list", path, EDGE_HEADER)
            header = True
            continue
        fields = line.split("\t")
        if len(fields) != 5 or not fields[0] or not fields[1]:
            raise PlotError("invalid edge list '%s': line %d: expected 5 fields apart by tabs" % (path, number))
        value = _number(fields[2], path, number)
        if fields[3] not in KINDS:
            raise PlotError("invalid edge list '%s': line %d: unknown kind '%s' (drift, pulse or admixture)"
                            % (path, number, fields[3]))
        if not (value >= 0.0) or (fields[3] == "admixture" and not value <= 1.0):
            raise PlotError("invalid edge list '%s': line %d: %s %s out of range"
                            % (path, number, fields[3], fields[2]))
        edges.append(Edge(fields[0], fields[1], value, fields[3], fields[4]))
    if not header:
        raise _no_heading("edge list", path, EDGE_HEADER)
    return edges


def read_edges(path):
    return parse_edges(tarn_formats.read_text(path, "edge list"), path)


class Graph:
    """An edge list as a graph: the drift tree (each node's parent and
    length) and the admixture events (source, admixed node, weight, the
    pulse's own drift)."""

    def __init__(self, edges, path):
        self.parent = {}
        self.length = {}
        self.children = collections.defaultdict(list)
        self.events = []
        pulses = {}
        for edge in edges:
            if edge.kind == "drift":
                if edge.child in self.parent:
                    raise PlotError("invalid edge list '%s': '%s' has two drift parents" % (path, edge.child))
                self.parent[edge.child] = edge.parent
                self.length[edge.child] = edge.value
                self.children[edge.parent].append(edge.child)
            elif edge.kind == "pulse":
                pulses[(edge.parent, edge.child)] = edge.value
        for edge in edges:
            if edge.kind == "admixture":
                self.events.append((edge.parent, edge.child, edge.value, pulses.get((edge.parent, edge.child), 0.0)))
        nodes = set(self.parent) | set(self.children)
        roots = sorted(n for n in nodes if n not in self.parent)
        if len(roots) != 1:
            raise PlotError("invalid edge list '%s': the drift edges make %d trees, not one" % (path, len(roots)))
        self.root = roots[0]
        for source, target, _, _ in self.events:
            if source not in nodes or target not in nodes:
                raise PlotError("invalid edge list '%s': an admixture edge joins a node of no drift edge" % path)
        self.leaves = []
        self.x = {}
        self.y = {}
        self._place(self.root, 0.0, set())
        if len(self.x) != len(nodes):
            raise PlotError("invalid edge list '%s': the drift edges make a cycle" % path)

    def _place(self, node, x, seen):
        # Depth first, leaves top down in the file's order of children;
        # an inner node sits midway between its outermost children.
        stack = [(node, x, False)]
        while stack:
            v, at, done = stack.pop()
            if done:
                ys = [self.y[c] for c in self.children[v]]
                self.y[v] = (min(ys) + max(ys)) / 2.0
                continue
            if v in seen:
                continue
            seen.add(v)
            self.x[v] = at
            if not self.children[v]:
                self.y[v] = float(len(self.leaves))
                self.leaves.append(v)
                continue
            stack.append((v, at, True))
            for c in reversed(self.children[v]):
                stack.append((c, at + self.length[c], False))


def parse_residuals(text, path):
    """The pairwise z of a residuals table: names in order of appearance,
    z[(a, b)] both ways, and the variance explained (None if absent)."""
    names = []
    z = {}
    explained = None
    header = False
    for number, line in enumerate(text.split("\n"), 1):
        if line.startswith("# variance explained\t"):
            try:
                explained = float(line.split("\t")[1])
            except ValueError:
                pass
            continue
        if not line or line.startswith("#"):
            continue
        if not header:
            if line != RESIDUAL_HEADER:
                raise _no_heading("residuals", path, RESIDUAL_HEADER)
            header = True
            continue
        fields = line.split("\t")
        if len(fields) != 7 or not fields[0] or not fields[1] or fields[0] == fields[1]:
            raise PlotError("invalid residuals '%s': line %d: expected two populations and 5 numbers" % (path, number))
        try:
            value = float(fields[6])
        except ValueError:
            raise PlotError("invalid residuals '%s': line %d: '%s' is not a number" % (path, number, fields[6]))
        for name in fields[:2]:
            if name not in names:
                names.append(name)
        z[(fields[0], fields[1])] = value
        z[(fields[1], fields[0])] = value
    if not header:
        raise _no_heading("residuals", path, RESIDUAL_HEADER)
    if len(z) != len(names) * (len(names) - 1):
        raise PlotError("invalid residuals '%s': %d populations need every one of their %d pairs once"
                        % (path, len(names), len(names) * (len(names) - 1) // 2))
    return Residuals(names, z, explained)


def read_residuals(path):
    return parse_residuals(tarn_formats.read_text(path, "residuals"), path)


def draws(args):
    """Whether treeplot's arguments are tarn tree's files."""
    return edge_list_of(args.tree) is not None or is_pair_residuals(args.residuals)


def residuals_alone(args):
    """Whether treeplot was given only tarn tree's residuals and OUTPUT."""
    return not args.table and is_pair_residuals(args.residuals) and len(args.paths) == 1


def add_help(parser):
    if parser.formatter_class is argparse.HelpFormatter:
        parser.formatter_class = argparse.RawDescriptionHelpFormatter
    parser.epilog = ((parser.epilog + "\n\n") if parser.epilog else "") + HELP


WEIGHT_COLOURS = "plasma"
# The weight scale stops short of plasma's pale yellow, which a white
# background would swallow.
WEIGHT_TOP = 0.85


def weight_map():
    import matplotlib
    from matplotlib.colors import ListedColormap

    base = matplotlib.colormaps[WEIGHT_COLOURS]
    return ListedColormap([base(WEIGHT_TOP * i / 255.0) for i in range(256)], name="admixture weight")


def weight_colour(weight, colours=None):
    """The colour (r, g, b, a) of an admixture weight in [0, 1]."""
    colours = colours or weight_map()
    return colours(min(max(weight, 0.0), 1.0))


def draw(args, fig):
    """Draws the graph, the residuals or both into fig."""
    if args.names or args.se:
        raise PlotError("--names and --se apply to mvgfit's trees; tarn tree's files name their populations")
    edges_path = edge_list_of(args.tree)
    if args.tree is not None and edges_path is None:
        raise PlotError("invalid tree '%s': expected tarn tree's PREFIX.edges, or its PREFIX.tree beside it"
                        % args.tree)
    if args.residuals is not None and not is_pair_residuals(args.residuals):
        # An mvgfit residuals file beside tarn tree's graph.
        raise PlotError("invalid residuals '%s': expected tarn tree's PREFIX.residuals beside its graph"
                        % args.residuals)
    graph = Graph(read_edges(edges_path), edges_path) if edges_path else None
    residuals = read_residuals(args.residuals) if args.residuals else None
    if graph and residuals and sorted(graph.leaves) != sorted(residuals.names):
        raise PlotError("inconsistent residuals '%s': its populations are not the graph's" % args.residuals)
    if graph and residuals:
        _draw_graph(fig, graph, [0.03, 0.1, 0.42, 0.8], [0.46, 0.25, 0.01, 0.5])
        _draw_residuals(fig, residuals, graph.leaves, [0.56, 0.15, 0.36, 0.7])
        title = "Fitted graph and residuals"
    elif graph:
        _draw_graph(fig, graph, [0.03, 0.1, 0.8, 0.8], [0.88, 0.2, 0.015, 0.6])
        title = "Fitted graph" if graph.events else "Fitted tree"
    else:
        _draw_residuals(fig, residuals, residuals.names, [0.1, 0.12, 0.8, 0.76])
        title = "Residuals of the fitted graph"
    fig.suptitle(args.title or title)
    return fig


def _draw_graph(fig, graph, box, bar_box):
    from matplotlib.colors import Normalize
    from matplotlib.patches import FancyArrowPatch

    ax = fig.add_axes(box)
    xs = list(graph.x.values())
    span = (max(xs) - min(xs)) or 1.0
    for v, children in graph.children.items():
        x = graph.x[v]
        ys = [graph.y[c] for c in children]
        if len(ys) > 1:
            ax.plot([x, x], [min(ys), max(ys)], color="black", lw=1)
        for c in children:
            ax.plot([x, graph.x[c]], [graph.y[c], graph.y[c]], color="black", lw=1.5, solid_capstyle="butt")
            # Lengths of the shortest edges would sit on their neighbours'.
            if graph.length[c] > 0.04 * span:
                ax.annotate("%.3g" % graph.length[c], ((x + graph.x[c]) / 2.0, graph.y[c]), xytext=(0, 2),
                            textcoords="offset points", ha="center", va="bottom", fontsize=6, color="dimgray")
    for leaf in graph.leaves:
        ax.annotate(" " + leaf, (graph.x[leaf], graph.y[leaf]), va="center", ha="left", fontsize=9)
    ax.set_xlim(min(xs) - 0.05 * span, max(xs) + 0.3 * span)
    ax.set_ylim(len(graph.leaves) - 0.5, -0.8)
    ax.set_yticks([])
    for side in ("left", "right", "top"):
        ax.spines[side].set_visible(False)
    ax.set_xlabel("drift", fontsize=9)
    ax.tick_params(labelsize=8)
    colours = weight_map()
    for source, target, weight, pulse in graph.events:
        colour = weight_colour(weight, colours)
        start = (graph.x[source], graph.y[source])
        end = (graph.x[target], graph.y[target])
        bend = 0.3
        ax.add_patch(FancyArrowPatch(start, end, connectionstyle="arc3,rad=%g" % bend, arrowstyle="-|>",
                                     mutation_scale=14, color=colour, lw=2.2, zorder=3))
        for point in (start, end):
            ax.plot([point[0]], [point[1]], "o", color=colour, ms=4, zorder=4)
        caption = "w = %.3g" % weight + ("" if pulse <= 0 else ", drift %.2g" % pulse)
        ax.annotate(caption, _arc_middle(ax, start, end, bend), xytext=(4, 0), textcoords="offset points",
                    fontsize=7, color=colour, fontweight="bold", va="center", zorder=5,
                    bbox=dict(boxstyle="round,pad=0.15", fc="white", ec="none", alpha=0.8))
    if graph.events:
        from matplotlib.cm import ScalarMappable

        bar_ax = fig.add_axes(bar_box)
        mappable = ScalarMappable(norm=Normalize(0.0, 1.0), cmap=colours)
        bar = fig.colorbar(mappable, cax=bar_ax)
        bar.set_label("admixture weight", fontsize=8)
        bar.ax.tick_params(labelsize=7)


def _arc_middle(ax, start, end, bend):
    """The middle of the arc FancyArrowPatch draws with arc3 (a quadratic
    Bezier whose control point is bend x the chord turned by a right
    angle), in data coordinates: the arc bends in display space."""
    to_display = ax.transData
    (x1, y1), (x2, y2) = to_display.transform([start, end])
    cx = (x1 + x2) / 2.0 + bend * (y2 - y1)
    cy = (y1 + y2) / 2.0 - bend * (x2 - x1)
    middle = (0.25 * x1 + 0.5 * cx + 0.25 * x2, 0.25 * y1 + 0.5 * cy + 0.25 * y2)
    return tuple(to_display.inverted().transform(middle))


def heat_map(ax, matrix, labels):
    """A square matrix of z-scores on a diverging scale symmetric about 0
    (at least -3 to 3), labelled on both axes, each finite cell written in
    it while they fit; returns the image for its colour bar."""
    finite = [abs(v) for row in matrix for v in row if math.isfinite(v)]
    limit = max([3.0] + finite)
    image = ax.imshow(matrix, cmap="RdBu_r", vmin=-limit, vmax=limit)
    ax.set_xticks(range(len(labels)))
    ax.set_xticklabels(labels, rotation=90, fontsize=8)
    ax.set_yticks(range(len(labels)))
    ax.set_yticklabels(labels, fontsize=8)
    if len(labels) <= 16:
        for a, row in enumerate(matrix):
            for b, value in enumerate(row):
                if math.isfinite(value):
                    # Dark cells get white text.
                    ax.text(b, a, "%.1f" % value, ha="center", va="center", fontsize=6 if len(labels) > 10 else 7,
                            color="white" if abs(value) > 0.6 * limit else "black")
    return image


def _draw_residuals(fig, residuals, order, box):
    names = [n for n in order if n in residuals.names]
    # The diagonal, a population with itself, has no residual: left blank.
    matrix = [[float("nan") if a == b else residuals.z[(a, b)] for b in names] for a in names]
    ax = fig.add_axes(box)
    image = heat_map(ax, matrix, names)
    title = "z = (observed - fitted) / SE"
    if residuals.explained is not None:
        title += ", variance explained %.4f" % residuals.explained
    ax.set_title(title, fontsize=8)
    # Beside the square map whatever the figure's shape.
    from mpl_toolkits.axes_grid1 import make_axes_locatable

    bar = fig.colorbar(image, cax=make_axes_locatable(ax).append_axes("right", size="4%", pad=0.1))
    bar.set_label("z", fontsize=8)
    bar.ax.tick_params(labelsize=7)
