#!/bin/sh
# Prints what the three programs print on fixed simulated inputs, with the
# duration column blanked, so that an optimisation can be checked to leave
# every printed number as it was:
#
#   bench/golden.sh <build-dir> > before.txt   # ... change ... then
#   bench/golden.sh <build-dir> > after.txt && cmp before.txt after.txt
#
# Options after the build directory are added to every run, for instance
# "-t 3" to check that threads change no printed byte:
#
#   bench/golden.sh <build-dir> -t 3 > threaded.txt && cmp before.txt threaded.txt
#
# The data goes to <build-dir>/golden-data (generated once).
set -eu
build=$(cd "$1" && pwd)
shift
data=$build/golden-data
sim=$build/bench/tarn-simulate
mkdir -p "$data"
if [ ! -f "$data/done2" ]; then
  "$sim" -i 150 -j 1200 -k 3 -s 7 --dgm "$data/k3.dgm" --lgm "$data/k3.lgm"
  "$sim" -i 120 -j 900 -k 5 -s 8 --missing 0.05 --dgm "$data/k5.dgm" --lgm "$data/k5.lgm" --lgm-digits 4
  "$sim" -i 60 -j 400 -k 10 -s 10 --missing 0.02 --dgm "$data/k10.dgm" --lgm "$data/k10.lgm"
  printf '((1:0.05,2:0.04):0.03,(3:0.06,0:0.02):0.01);\n' > "$data/tree.nwk"
  "$sim" -i 100 -j 3000 -k 4 -s 9 --tin "$data/tree.nwk" --dgm "$data/mvg.dgm" --lgm "$data/mvg.lgm" --fout "$data/mvg_f.txt"
  touch "$data/done2"
fi
blank_durations() { awk -F '\t' 'BEGIN { OFS = "\t" } /^[0-9]+\t/ { $2 = "-" } { print }'; }
for prog in lemfit actfit; do
  for g in k3.dgm k3.lgm k5.dgm k5.lgm k10.dgm k10.lgm; do
    k=3; case $g in k5*) k=5 ;; k10*) k=10 ;; esac
    echo "== $prog $g"
    "$build/src/$prog/$prog" -k $k -s 42 -mi 5 "$@" "$data/$g" 2>&1 | blank_durations
  done
  echo "== $prog k3.dgm frequency bounds"
  "$build/src/$prog/$prog" -k 3 -s 43 -mi 3 -frb "$@" "$data/k3.dgm" 2>&1 | blank_durations
done
for g in mvg.dgm mvg.lgm; do
  echo "== mvgfit $g"
  "$build/src/mvgfit/mvgfit" -mi 60 "$@" "$data/$g" "$data/mvg_f.txt" 2>&1 | blank_durations
  echo "== mvgfit $g tree"
  "$build/src/mvgfit/mvgfit" -mi 40 --tin "$data/tree.nwk" "$@" "$data/$g" "$data/mvg_f.txt" 2>&1 | blank_durations
done
