#!/usr/bin/env bash
# The jackknife's cost and accuracy, at sizes too large for the tests:
#  1. mvgfit on 12 components x 250,000 markers simulated along a tree, alone
#     and with --jackknife 100, each timed by /usr/bin/time; the refits' cost
#     is the difference, given as a multiple of the fit alone.
#  2. The simulation tests with 100 independent simulations per check.
# Usage: bench/jackknife.sh [build-dir] [iterations]   (defaults: build, 1000)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
iterations=${2:-1000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tree="(((((0:0.02,1:0.03):0.01,2:0.04):0.015,(3:0.02,4:0.05):0.01):0.01,((5:0.03,6:0.02):0.02,7:0.04):0.01):0.01,((8:0.03,9:0.02):0.015,(10:0.04,11:0.03):0.01):0.02);"
echo "$tree" >"$work"/true.nwk
sed 's/:[0-9.]*/:0.05/g' "$work"/true.nwk >"$work"/start.nwk
"$build"/bench/tarn-simulate -k 12 -i 100 -j 250000 --p-min 0.2 --p-max 0.8 --tin "$work"/true.nwk \
    --dgm "$work"/g.dgm --fout "$work"/f.matrix >/dev/null

run() {
    /usr/bin/time -f "%e %M" -o "$work"/time "$build"/src/mvgfit/mvgfit -ti "$work"/start.nwk \
        -mi "$iterations" "$@" "$work"/g.dgm "$work"/f.matrix >"$work"/out
    cat "$work"/time
}
echo "load: $(uptime)"
read -r fit fit_kb < <(run)
read -r jk jk_kb < <(run -jk 100)
echo "fit alone ($iterations iterations): ${fit} s, ${fit_kb} KB"
echo "fit with --jackknife 100:          ${jk} s, ${jk_kb} KB"
awk -v a="$fit" -v b="$jk" 'BEGIN { printf "refits cost %.2f times the fit alone\n", (b - a) / a }'

TARN_SIM_RUNS=100 "$build"/tests/mvgfit/mvgfit_diagnostics_sim_test --gtest_filter='jackknife_sim.*' | grep -v '^\['
