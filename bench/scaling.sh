#!/bin/sh
# How --threads scales: seconds per iteration at 1, 2, 4 and 8 threads.
#
#   bench/scaling.sh <build-dir> [repetitions]
#
# Simulated data (made once, in <build-dir>/scaling-data): 2000 x 40000 at
# K = 3, 5 and 10 (.dgm), 1000 x 20000 at K = 3 (.lgm), and for mvgfit an F
# of K = 10 components at 100000 markers. Each line gives, per program and
# thread count, the minimum and median over the repetitions of the median
# iteration duration the program prints (iterations 1 to 3; for mvgfit the
# simplex iterations 1 to 40, each one or a few objective evaluations), the
# run's wall seconds and its peak memory from /usr/bin/time, and the speed-up
# against one thread. The load average is printed first: on a shared machine
# the figures are only as good as the machine was quiet.
set -eu
build=$(cd "$1" && pwd)
reps=${2:-3}
data=$build/scaling-data
sim=$build/bench/tarn-simulate
mkdir -p "$data"
[ -f "$data/k3.dgm" ] || "$sim" -i 2000 -j 40000 -k 3 -s 1 --missing 0.01 --dgm "$data/k3.dgm"
[ -f "$data/k5.dgm" ] || "$sim" -i 2000 -j 40000 -k 5 -s 1 --missing 0.01 --dgm "$data/k5.dgm"
[ -f "$data/k10.dgm" ] || "$sim" -i 2000 -j 40000 -k 10 -s 1 --missing 0.01 --dgm "$data/k10.dgm"
[ -f "$data/k3.lgm" ] || "$sim" -i 1000 -j 20000 -k 3 -s 1 --missing 0.01 --lgm "$data/k3.lgm" --lgm-digits 4
[ -f "$data/mvg_f.txt" ] || "$sim" -i 20 -j 100000 -k 10 -s 2 --dgm "$data/mvg.dgm" --fout "$data/mvg_f.txt"

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf 'program\tdata\tK\tthreads\ts/iter min\ts/iter median\twall median\tpeak MiB\tspeed-up\n'

# run <label> <K> <threads> <first-iter> <last-iter> <command...>: prints one row.
base=
run() {
  label=$1 k=$2 t=$3 first=$4 last=$5
  shift 5
  per=
  walls=
  peak=0
  i=0
  while [ "$i" -lt "$reps" ]; do
    out=$(/usr/bin/time -f 'TIME %e %M' "$@" 2>&1)
    iter=$(printf '%s\n' "$out" | awk -F '\t' -v a="$first" -v b="$last" \
      '/^[0-9]+\t/ && $1 >= a && $1 <= b { print $2 }' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    per="$per $iter"
    walls="$walls $(printf '%s\n' "$out" | awk '/^TIME/ { print $2 }')"
    kb=$(printf '%s\n' "$out" | awk '/^TIME/ { print $3 }')
    [ "$kb" -gt "$peak" ] && peak=$kb
    i=$((i + 1))
  done
  min=$(echo $per | tr ' ' '\n' | sort -n | head -1)
  med=$(echo $per | tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  wall=$(echo $walls | tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  [ "$t" = 1 ] && base=$med
  speed=$(awk -v a="$base" -v b="$med" 'BEGIN { printf "%.2f", a / b }')
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%d\t%s\n' "${label%% *}" "${label#* }" "$k" "$t" "$min" "$med" "$wall" \
    $((peak / 1024)) "$speed"
}

for g in k3.dgm k5.dgm k10.dgm k3.lgm; do
  k=${g%%.*}
  k=${k#k}
  for t in 1 2 4 8; do
    run "actfit $g" "$k" "$t" 1 3 "$build/src/actfit/actfit" -k "$k" -s 1 -mi 3 -t "$t" \
      -qo /dev/null -fo /dev/null "$data/$g"
  done
done
for t in 1 2 4 8; do
  run "mvgfit mvg_f.txt" 10 "$t" 1 40 "$build/src/mvgfit/mvgfit" -mi 40 -t "$t" -co /dev/null \
    "$data/mvg.dgm" "$data/mvg_f.txt"
done

# Time to a fixed log-likelihood on real data, when the shared data is there:
# the seconds the table's durations add up to until the line that reaches it.
hm3=${TARN_HM3:-$(dirname "$0")/../../shared/data/hapmap3_flashpca/hm3.dgm}
if [ -f "$hm3" ]; then
  for t in ${TARN_HM3_THREADS:-8 1}; do
    "$build/src/actfit/actfit" -k 3 -s 3 -t "$t" -mt 400 -qo /dev/null -fo /dev/null "$hm3" |
      awk -F '\t' -v t="$t" '/^[0-9]+\t/ { s += $2; if ($3 + 0 >= -17181308.5) { printf "hm3.dgm K=3 seed 3, %d threads: %.16e at iteration %d after %.1f s\n", t, $3, $1, s; exit } }
        END { if (NR && !($3 + 0 >= -17181308.5)) printf "hm3.dgm K=3 seed 3, %d threads: not reached in 400 s\n", t }'
  done
fi
