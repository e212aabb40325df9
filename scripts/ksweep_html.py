"""The sweep's report page: one self-contained HTML file (inline style,
script and SVG; nothing fetched) to explore the results in a browser: the
bars of every K with the colours aligned across K and the individuals
grouped and ordered by their labels, the individual's ID, label and shares
on hover, a K selector, the CV curve with its spread, the agreement of the
runs within each K, and the runs that did not converge marked.

The data goes in as JSON; the page's script only ever sets text, never
markup, so IDs and labels from the user's files cannot inject anything."""

import html
import json
import os
import re

import qplot
import tarn_formats
from ksweep_figure import individual_order


def individual_ids(facts, count):
    """The IDs of a PLINK fileset's .fam, or those genoconv writes beside a
    .dgm or .lgm (one a line), else the row numbers. facts is what
    tarn_programs.input_facts says of the input."""
    try:
        if "fam" in facts:
            ids = tarn_formats.read_fam(facts["fam"])[1]
        elif "individuals" in facts:
            with open(facts["individuals"]) as handle:
                ids = [line.strip() for line in handle.read().splitlines()]
        else:
            ids = []
    except (OSError, UnicodeDecodeError, tarn_formats.FormatError):
        ids = []
    if len(ids) != count or not all(ids):
        ids = ["individual %d" % (i + 1) for i in range(count)]
    return ids


def _hex(colour):
    return "#%02x%02x%02x" % tuple(int(round(255 * c)) for c in colour[:3])


def page_data(rows, labels, sweep, chosen, reason):
    drawn = [row for row in rows if "q" in row]
    count = drawn[0]["q"].shape[0]
    order, groups = individual_order(rows, labels)
    colours = [_hex(c) for c in qplot._colours(max(row["K"] for row in drawn))]
    folds = sweep.args.folds
    data = {
        "title": "ksweep: %s" % os.path.basename(sweep.args.genotypes),
        "reason": reason,
        "chosen": chosen,
        "ids": individual_ids(sweep.args.input, count),
        "labels": labels if labels is not None else [""] * count,
        "order": [int(i) for i in order],
        "groups": [[label, int(first), int(end)] for label, first, end in groups],
        "colours": colours,
        "ks": [],
    }
    for row in rows:
        entry = {
            "K": row["K"],
            "cv": row["cv_error"], "cv_sd": row["cv_error_sd"], "cv_folds": row.get("cv_folds"),
            "eligible": bool(row.get("eligible")), "chosen": bool(row.get("chosen")),
            "finished": row["runs_finished"], "failed": row["runs_failed"],
            "main_mode": row["runs_in_main_mode"], "q_diff": row["mean_aligned_q_diff"],
            "unconverged": [run.label(folds) for run in row["unconverged"]],
            "runs": [],
        }
        if "q" in row:
            entry["q"] = [[round(float(v), 4) for v in individual] for individual in row["q"]]
            best = row["q"]
            for run, aligned in row["aligned"]:
                record = sweep.records[run.name]
                entry["runs"].append({
                    "seed": run.seed, "loglik": record["loglik"], "iterations": record["iterations"],
                    "converged": bool(record.get("converged", True)),
                    "diff": float(abs(aligned - best).mean()), "best": run.seed == row["best_seed"]})
        data["ks"].append(entry)
    return data


def render(data):
    # No "<" at all inside the script element: neither "</script>" nor "<!--"
    # in a user's label can end or bend it.
    payload = json.dumps(data, separators=(",", ":")).replace("<", "\\u003c")
    # One pass, so that neither text is searched for the other's marker.
    values = {"@TITLE@": html.escape(data["title"]), "@DATA@": payload}
    return re.sub("@TITLE@|@DATA@", lambda found: values[found.group(0)], _TEMPLATE)


def write_report(path, rows, labels, sweep, chosen, reason):
    text = render(page_data(rows, labels, sweep, chosen, reason))
    tarn_formats.write_text(path, text)


_TEMPLATE = r"""<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:">
<title>@TITLE@</title>
<style>
body { font: 14px/1.4 sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.3em; margin: 0 0 0.3em; }
h2 { font-size: 1.1em; margin: 1.2em 0 0.4em; }
#reason { margin: 0 0 1em; }
.controls { margin: 0.5em 0; }
svg { display: block; }
.bar:hover rect { opacity: 0.75; }
.krow { cursor: pointer; }
.krow.selected .kname { font-weight: bold; }
#tooltip { position: fixed; pointer-events: none; background: #fff; border: 1px solid #888; padding: 4px 8px;
           font-size: 12px; display: none; white-space: pre; box-shadow: 1px 1px 4px rgba(0,0,0,0.3); }
table { border-collapse: collapse; font-size: 13px; }
th, td { border: 1px solid #ccc; padding: 2px 8px; text-align: right; }
th { background: #f2f2f2; }
td.left, th.left { text-align: left; }
tr.unconverged td { background: #fde8e8; }
.flag { color: #b22222; font-weight: bold; }
.legend span { display: inline-block; width: 12px; height: 12px; margin: 0 4px 0 12px; vertical-align: middle; }
</style>
</head>
<body>
<h1 id="title"></h1>
<p id="reason"></p>
<div class="controls"><label for="k-select">K </label><select id="k-select"></select>
<span id="k-note"></span></div>
<div id="legend" class="legend"></div>
<svg id="bars" width="1000" height="260"></svg>
<h2>Every K</h2>
<svg id="all" width="1000" height="10"></svg>
<h2>Cross-validation error</h2>
<svg id="cv" width="520" height="260"></svg>
<h2>Agreement of the runs within each K</h2>
<div id="agreement"></div>
<div id="tooltip"></div>
<script type="application/json" id="data">@DATA@</script>
<script>
"use strict";
(function () {
  const data = JSON.parse(document.getElementById("data").textContent);
  const NS = "http://www.w3.org/2000/svg";
  const drawn = data.ks.filter(k => k.q);
  const tooltip = document.getElementById("tooltip");

  function el(name, attributes, parent) {
    const node = document.createElementNS(NS, name);
    for (const key in attributes) node.setAttribute(key, attributes[key]);
    if (parent) parent.appendChild(node);
    return node;
  }
  function text(parent, x, y, content, attributes) {
    const node = el("text", Object.assign({x: x, y: y, "font-size": 11}, attributes || {}), parent);
    node.textContent = content;
    return node;
  }
  function clear(node) { while (node.firstChild) node.removeChild(node.firstChild); }
  function fixed(v, digits) { return v === null || v === undefined ? "NA" : v.toFixed(digits); }

  function describe(entry, i) {
    const shares = entry.q[i].map((v, c) => "  component " + (c + 1) + ": " + v.toFixed(4)).join("\n");
    return "ID: " + data.ids[i] + "\nlabel: " + (data.labels[i] || "(none)") + "\nK = " + entry.K + "\n" + shares;
  }
  function hover(node, entry, i) {
    node.addEventListener("mousemove", event => {
      tooltip.textContent = describe(entry, i);
      tooltip.style.display = "block";
      tooltip.style.left = (event.clientX + 12) + "px";
      tooltip.style.top = (event.clientY + 12) + "px";
    });
    node.addEventListener("mouseleave", () => { tooltip.style.display = "none"; });
  }

  // One column per individual, K stacked segments, in the page's order.
  function drawBars(svg, entry, x0, y0, width, height, withHover) {
    const n = data.order.length;
    const step = width / n;
    data.order.forEach((i, position) => {
      const g = el("g", {"class": "bar", "data-individual": data.ids[i]}, svg);
      let top = y0;
      entry.q[i].forEach((share, c) => {
        const h = Math.max(0, Math.min(1, share)) * height;
        el("rect", {x: x0 + position * step, y: top, width: step + 0.3, height: h, fill: data.colours[c]}, g);
        top += h;
      });
      if (withHover) hover(g, entry, i);
    });
    data.groups.slice(1).forEach(group => {
      el("line", {x1: x0 + group[1] * step, x2: x0 + group[1] * step, y1: y0, y2: y0 + height,
                  stroke: "black", "stroke-width": 1}, svg);
    });
  }

  const select = document.getElementById("k-select");
  drawn.forEach(entry => {
    const option = document.createElement("option");
    option.value = String(entry.K);
    option.textContent = "K = " + entry.K + (entry.chosen ? " (chosen)" : "") +
      (entry.unconverged.length ? " (" + entry.unconverged.length + " not converged)" : "");
    select.appendChild(option);
  });

  function show(k) {
    const entry = drawn.find(e => e.K === k);
    select.value = String(k);
    const svg = document.getElementById("bars");
    clear(svg);
    svg.setAttribute("data-k", String(k));
    drawBars(svg, entry, 40, 10, 940, 200, true);
    text(svg, 2, 115, "K = " + k, {"font-size": 12});
    data.groups.forEach(group => {
      if (!group[0]) return;
      const mid = 40 + (group[1] + group[2]) / 2 * 940 / data.order.length;
      text(svg, mid, 226, group[0], {"text-anchor": "middle", transform: "rotate(0)"});
    });
    const note = document.getElementById("k-note");
    note.textContent = (entry.chosen ? "chosen K. " : "") +
      (entry.unconverged.length ? "Not converged: " + entry.unconverged.join(", ") + "." : "");
    note.className = entry.unconverged.length ? "flag" : "";
    const legend = document.getElementById("legend");
    clear(legend);
    entry.q[0].forEach((_, c) => {
      const swatch = document.createElement("span");
      swatch.style.background = data.colours[c];
      legend.appendChild(swatch);
      legend.appendChild(document.createTextNode("component " + (c + 1)));
    });
    document.querySelectorAll("#all .krow").forEach(row => {
      row.classList.toggle("selected", row.getAttribute("data-k") === String(k));
    });
  }
  select.addEventListener("change", () => show(Number(select.value)));

  // A thin row of bars per K; a click selects that K.
  (function drawAll() {
    const svg = document.getElementById("all");
    const rowHeight = 44;
    svg.setAttribute("height", String(drawn.length * rowHeight + 4));
    drawn.forEach((entry, n) => {
      const g = el("g", {"class": "krow", "data-k": String(entry.K)}, svg);
      const y = 2 + n * rowHeight;
      drawBars(g, entry, 110, y, 870, rowHeight - 8, false);
      const name = text(g, 2, y + rowHeight / 2, "K = " + entry.K + (entry.chosen ? " (chosen)" : ""),
                        {"class": "kname"});
      if (entry.unconverged.length) {
        name.setAttribute("fill", "#b22222");
        text(g, 2, y + rowHeight / 2 + 13, entry.unconverged.length + " not converged", {fill: "#b22222"});
      }
      g.addEventListener("click", () => show(entry.K));
    });
  })();

  (function drawCv() {
    const svg = document.getElementById("cv");
    const scored = data.ks.filter(e => e.cv !== null);
    if (!scored.length) { text(svg, 20, 30, "no cross-validation"); return; }
    const ks = data.ks.map(e => e.K);
    const low = Math.min(...scored.map(e => e.cv - (e.cv_sd || 0)));
    const high = Math.max(...scored.map(e => e.cv + (e.cv_sd || 0)));
    const span = (high - low) || 1;
    const X = k => 70 + (k - Math.min(...ks) + 0.5) / (Math.max(...ks) - Math.min(...ks) + 1) * 430;
    const Y = v => 20 + (1 - (v - low + 0.05 * span) / (1.1 * span)) * 200;
    el("line", {x1: 70, x2: 500, y1: 220, y2: 220, stroke: "#444"}, svg);
    el("line", {x1: 70, x2: 70, y1: 20, y2: 220, stroke: "#444"}, svg);
    ks.forEach(k => text(svg, X(k), 236, String(k), {"text-anchor": "middle"}));
    text(svg, 285, 254, "K", {"text-anchor": "middle"});
    [low, (low + high) / 2, high].forEach(v => text(svg, 66, Y(v) + 4, v.toPrecision(5), {"text-anchor": "end"}));
    el("polyline", {points: scored.map(e => X(e.K) + "," + Y(e.cv)).join(" "), fill: "none", stroke: "black"}, svg);
    scored.forEach(e => {
      const g = el("g", {"class": "cvpoint", "data-k": String(e.K)}, svg);
      if (e.cv_sd !== null) {
        el("line", {x1: X(e.K), x2: X(e.K), y1: Y(e.cv - e.cv_sd), y2: Y(e.cv + e.cv_sd), stroke: "black"}, g);
        [e.cv - e.cv_sd, e.cv + e.cv_sd].forEach(v =>
          el("line", {x1: X(e.K) - 4, x2: X(e.K) + 4, y1: Y(v), y2: Y(v), stroke: "black"}, g));
      }
      el("circle", {cx: X(e.K), cy: Y(e.cv), r: 4, fill: e.eligible ? "black" : "white",
                    stroke: e.eligible ? "black" : "#b22222"}, g);
      if (e.chosen) el("circle", {cx: X(e.K), cy: Y(e.cv), r: 9, fill: "none", stroke: "#d62728",
                                  "stroke-width": 2}, g);
      const title = el("title", {}, g);
      title.textContent = "K = " + e.K + ": CV error " + e.cv.toFixed(6) + " (sd " + fixed(e.cv_sd, 6) + ")" +
        (e.eligible ? "" : "; left out of the choice: runs not converged");
    });
  })();

  (function drawAgreement() {
    const box = document.getElementById("agreement");
    const table = document.createElement("table");
    const head = table.insertRow();
    ["K", "seed", "log-likelihood", "iterations", "converged", "mean |Q - best Q| after alignment"]
      .forEach(name => { const th = document.createElement("th"); th.textContent = name; head.appendChild(th); });
    data.ks.forEach(entry => {
      if (!entry.runs.length) {
        const row = table.insertRow();
        const cell = row.insertCell();
        cell.textContent = String(entry.K);
        const rest = row.insertCell();
        rest.colSpan = 5;
        rest.className = "left";
        rest.textContent = "no finished run";
        return;
      }
      entry.runs.forEach((run, n) => {
        const row = table.insertRow();
        row.className = run.converged ? "" : "unconverged";
        const values = [n === 0 ? "K = " + entry.K : "", String(run.seed) + (run.best ? " (best)" : ""),
                        run.loglik.toFixed(4), String(run.iterations), run.converged ? "yes" : "NOT CONVERGED",
                        run.best ? "-" : run.diff.toFixed(6)];
        values.forEach(v => { const cell = row.insertCell(); cell.textContent = v; });
      });
      const summary = table.insertRow();
      const cell = summary.insertCell();
      cell.colSpan = 6;
      cell.className = "left";
      cell.textContent = "K = " + entry.K + ": " + entry.main_mode + " of " + entry.finished +
        " runs within 1 of the best log-likelihood; mean aligned difference " + fixed(entry.q_diff, 6) +
        (entry.failed ? "; " + entry.failed + " failed" : "") +
        (entry.unconverged.length ? "; not converged: " + entry.unconverged.join(", ") : "");
    });
    box.appendChild(table);
  })();

  document.getElementById("title").textContent = data.title;
  document.getElementById("reason").textContent = data.reason;
  const start = drawn.find(e => e.chosen) || drawn[drawn.length - 1];
  show(start.K);
})();
</script>
</body>
</html>
"""
