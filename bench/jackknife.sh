#!/usr/bin/env bash
# The jackknife's cost and accuracy, at sizes too large for the tests:
#  1. mvgfit on 12 components x 250,000 markers simulated along a tree, alone
#     and with --jackknife 100, in turn three times, each timed by
#     /usr/bin/time; the refits' cost is the difference of the median user
#     seconds, given as a multiple of the fit alone. User seconds, not wall:
#     on a shared machine the wall clock measures the other users.
#  2. The simulation tests with 100 independent simulations per check.
# Usage: bench/jackknife.sh [build-dir] [iterations]   (defaults: build, 300)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
iterations=${2:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tree="(((((0:0.02,1:0.03):0.01,2:0.04):0.015,(3:0.02,4:0.05):0.01):0.01,((5:0.03,6:0.02):0.02,7:0.04):0.01):0.01,((8:0.03,9:0.02):0.015,(10:0.04,11:0.03):0.01):0.02);"
echo "$tree" >"$work"/true.nwk
sed 's/:[0-9.]*/:0.05/g' "$work"/true.nwk >"$work"/start.nwk
"$build"/bench/tarn-simulate -k 12 -i 100 -j 250000 --p-min 0.2 --p-max 0.8 --tin "$work"/true.nwk \
    --dgm "$work"/g.dgm --fout "$work"/f.matrix >/dev/null

run() {
    /usr/bin/time -f "%U %e %M" -o "$work"/time "$build"/src/mvgfit/mvgfit -ti "$work"/start.nwk \
        -mi "$iterations" "$@" "$work"/g.dgm "$work"/f.matrix >"$work"/out
    cat "$work"/time
}
median() { sort -g | sed -n 2p; }
echo "load before: $(uptime)"
: >"$work"/fit
: >"$work"/jk
for round in 1 2 3; do
    run >>"$work"/fit
    run -jk 100 >>"$work"/jk
done
echo "load after: $(uptime)"
fit=$(cut -d' ' -f1 "$work"/fit | median)
jk=$(cut -d' ' -f1 "$work"/jk | median)
echo "fit alone ($iterations iterations), user s, wall s, KB:"
sed 's/^/  /' "$work"/fit
echo "fit with --jackknife 100, user s, wall s, KB:"
sed 's/^/  /' "$work"/jk
awk -v a="$fit" -v b="$jk" 'BEGIN { printf "median user seconds %.2f and %.2f: the refits cost %.2f times the fit\n", a, b, (b - a) / a }'

TARN_SIM_RUNS=100 "$build"/tests/mvgfit/mvgfit_diagnostics_sim_test --gtest_filter='jackknife_sim.*' | grep -v '^\['
