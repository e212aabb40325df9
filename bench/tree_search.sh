#!/usr/bin/env bash
# tarn tree on hm3's 11 populations (tests/data/hm3):
#  1. the full search (hill-climbs from 10 starts) plus 3 admixture events,
#     at 1 and at 8 threads, three rounds each, timed by /usr/bin/time (the
#     median wall and user seconds; the outputs must be the same bytes);
#  2. 8 of the populations (the rest labelled '-'): every tree fitted
#     against the hill-climbs, which must end on the same tree.
# Usage: bench/tree_search.sh [build-dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tarn="$build"/src/tarn/tarn
data=tests/data/hm3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -g | sed -n 2p; }
run() { # threads label extra...
    local threads=$1 label=$2
    shift 2
    /usr/bin/time -f "%e %U" -o "$work"/time "$tarn" tree "$data"/hm3.bed --pops "$data"/hm3.pops \
        -o "$work/$label" -t "$threads" "$@" >"$work/$label.out"
    cat "$work"/time
}
echo "cores: $(nproc); load before: $(uptime)"
for threads in 1 8; do
    : >"$work"/times.$threads
    for round in 1 2 3; do
        run "$threads" "m3t$threads" -m 3 >>"$work"/times.$threads
    done
    echo "threads $threads, search + 3 events, wall s / user s per round:"
    sed 's/^/  /' "$work"/times.$threads
    echo "  median wall $(cut -d' ' -f1 "$work"/times.$threads | median) s"
done
for ext in tree edges agi residuals; do
    cmp "$work"/m3t1.$ext "$work"/m3t8.$ext
done
echo "outputs at 1 and 8 threads: same bytes"
grep -E 'search:|event|log likelihood =' "$work"/m3t8.out | sed 's/^/  /'

# 8 populations: ASW, MEX and TSI left out.
awk '{ print ($1 == "ASW" || $1 == "MEX" || $1 == "TSI") ? "-" : $1 }' "$data"/hm3.pops >"$work"/eight.pops
for kind in exhaustive climb; do
    /usr/bin/time -f "%e %U" -o "$work"/time "$tarn" tree "$data"/hm3.bed --pops "$work"/eight.pops \
        -o "$work/$kind" -t 8 --search "$kind" >"$work/$kind.out"
    echo "8 populations, --search $kind: wall s / user s $(cat "$work"/time)"
    grep -E 'search:|tree log' "$work/$kind.out" | sed 's/^/  /'
done
# The same shape; lengths agree to the fits' tolerance, not to every digit.
shape() { sed 's/:[0-9.e-]*//g' "$1"; }
[ "$(shape "$work"/exhaustive.tree)" = "$(shape "$work"/climb.tree)" ]
echo "same tree: $(shape "$work"/climb.tree)"
echo "load after: $(uptime)"
