#!/bin/bash
# The speed figures of lemfit and actfit where users wait, each against the
# plain program measured in the same run:
#
#   bench/compare.sh <build-dir> [hm3.dgm] [--big]
#
#   1. the cost of one iteration on one core (hm3 at K = 3): nanoseconds per
#      genotype cell per iteration, wall and CPU, from -mi 10 less -mi 0;
#   2. lemfit's and actfit's threads: 8 threads against 1, per iteration
#      and for whole runs of 20 iterations;
#   3. hm3, K = 3, seed 3, 8 threads: time from the start of the process until
#      a table line reaches -17181308.5, for plain actfit (designed start),
#      actfit -a, and actfit -a --init svd, as ratios to plain actfit;
#   4. a simulated 5,000 x 60,000 .bed (K = 4, F_ST 0.05, 1% missing), actfit
#      -a -e 1e-4 -t 8 -s 1 from the designed start and from --init svd: the
#      time to the end, the final log-likelihood, the time at which the svd
#      run passes the designed run's final log-likelihood, and each Q's RMSE
#      against the simulated Q (components matched greedily);
#   5. with --big, the 20,000 x 200,000 .bed at K = 3: actfit -a -t 8 -e 1e-4
#      --init svd to the end, time and peak memory, and the same with
#      actfit-mpi at 4 processes x 2 threads where it was built.
#
# hm3.dgm defaults to ../shared/data/hapmap3_flashpca/hm3.dgm beside the
# repository; without it parts 1 to 3 are skipped. Simulated data is made
# once in <build-dir>/compare-data, never in the repository. The machine's
# core count and load are printed first and before each part: on a shared
# machine the figures are only as good as the machine was quiet, and the
# ratios (both sides measured back to back) hold better than the times.
set -eu
if [ $# -lt 1 ]; then
    sed -n '2,/^set -eu/p' "$0" | sed '$d'
    exit 1
fi
build=$(cd "$1" && pwd)
repo=$(cd "$(dirname "$0")/.." && pwd)
hm3=${2:-$repo/../shared/data/hapmap3_flashpca/hm3.dgm}
big=no
for a in "$@"; do [ "$a" = --big ] && big=yes; done
[ "$hm3" = --big ] && hm3=$repo/../shared/data/hapmap3_flashpca/hm3.dgm
data=$build/compare-data
mkdir -p "$data"
actfit=$build/src/actfit/actfit
lemfit=$build/src/lemfit/lemfit
out=$data/out
mkdir -p "$out"

load() { printf '# cores %s, load %s\n' "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0 && a != "") printf "%.3f", a / b; else printf "-" }'; }

# cpu_wall <command...>: runs it (output dropped) and prints "wall cpu".
cpu_wall() {
    local t0=$EPOCHREALTIME
    /usr/bin/time -f '%U %S' -o "$out/time" "$@" > /dev/null
    local t1=$EPOCHREALTIME
    awk -v t0="$t0" -v t1="$t1" '{ printf "%.3f %.3f\n", t1 - t0, $1 + $2 }' "$out/time"
}

# per_iteration <program> <threads> <n> <g>: "wall cpu" seconds of one
# iteration at K = 3, seed 3: a run of -mi n less a run of -mi 0, over n.
per_iteration() {
    local w0 c0 w1 c1
    read -r w0 c0 < <(cpu_wall "$1" -k 3 -s 3 -mi 0 -t "$2" -q -qo "$out/q" -fo "$out/f" "$4")
    read -r w1 c1 < <(cpu_wall "$1" -k 3 -s 3 -mi "$3" -t "$2" -q -qo "$out/q" -fo "$out/f" "$4")
    awk -v n="$3" -v w0="$w0" -v w1="$w1" -v c0="$c0" -v c1="$c1" 'BEGIN { printf "%.4f %.4f\n", (w1 - w0) / n, (c1 - c0) / n }'
}

# trace <name> <stop> <command...>: runs it, keeping each table line with
# the wall seconds since the process started in $out/<name>.trace, and
# prints "end cpu peak_kb": the wall seconds to its end, its CPU seconds and
# peak memory. A run is ended at the first line whose log-likelihood reaches
# stop (none: run to the program's own end).
trace() {
    local name=$1 stop=$2
    shift 2
    local t0=$EPOCHREALTIME
    /usr/bin/time -f '%U %S %M' -o "$out/$name.time" "$@" -qo "$out/$name.q" -fo "$out/$name.f" 2> /dev/null |
        while IFS= read -r line; do
            case $line in
            [0-9]*$'\t'*)
                printf '%s\t%s\n' "$(awk -v t0="$t0" -v t1="$EPOCHREALTIME" 'BEGIN { printf "%.3f", t1 - t0 }')" "$line"
                # Leaving the loop closes the pipe: the program ends at its next line.
                [ "$stop" != none ] && awk -v x="$(echo "$line" | cut -f 3)" -v s="$stop" 'BEGIN { exit !(x >= s) }' &&
                    break
                ;;
            esac
        done > "$out/$name.trace"
    local t1=$EPOCHREALTIME
    # A run ended early has a line about its signal first.
    awk -v t0="$t0" -v t1="$t1" 'END { printf "%.3f %.3f %d\n", t1 - t0, $1 + $2, $3 }' "$out/$name.time"
}

# reached <name> <target>: seconds since the start and table line at which
# the trace first reaches target ("- -" if never).
reached() {
    awk -F '\t' -v target="$2" '$4 + 0 >= target { print $1, $2; found = 1; exit } END { if (!found) print "- -" }' \
        "$out/$1.trace"
}
final() { tail -n 1 "$out/$1.trace" | cut -f 4; }

# rmse <fitted q> <true q>: components matched greedily by their columns' distance.
rmse() {
    awk 'FNR == 1 { file++; next }
         { for (k = 1; k <= NF; k++) v[file, FNR, k] = $k; n[file] = FNR; K = NF }
         END {
             for (a = 1; a <= K; a++) for (b = 1; b <= K; b++) {
                 d = 0; for (i = 2; i <= n[1]; i++) { x = v[1, i, a] - v[2, i, b]; d += x * x }
                 dist[a, b] = d
             }
             total = 0
             for (step = 1; step <= K; step++) {
                 best = -1
                 for (a = 1; a <= K; a++) if (!(a in usedA)) for (b = 1; b <= K; b++) if (!(b in usedB))
                     if (best < 0 || dist[a, b] < best) { best = dist[a, b]; ba = a; bb = b }
                 usedA[ba] = 1; usedB[bb] = 1; total += best
             }
             printf "%.5f", sqrt(total / ((n[1] - 1) * K))
         }' "$1" "$2"
}

load
if [ -f "$hm3" ]; then
    cells=$(head -n 1 "$hm3" | awk '{ print $1 * $2 }')
    echo
    echo "## 1. One iteration on one core, hm3 K = 3 (ns per cell per iteration, -mi 10 less -mi 0)"
    load
    printf 'program\twall ns\tCPU ns\n'
    for p in lemfit actfit; do
        read -r w c < <(per_iteration "$build/src/$p/$p" 1 10 "$hm3")
        awk -v p=$p -v w="$w" -v c="$c" -v n="$cells" 'BEGIN { printf "%s\t%.1f\t%.1f\n", p, w / n * 1e9, c / n * 1e9 }'
    done

    echo
    echo "## 2. Threads: hm3 K = 3, 8 threads against 1 (wall seconds per iteration, -mi 20 less -mi 0; whole runs of -mi 20)"
    load
    printf 'program\t1 thread\t8 threads\tspeed-up\twhole run, 1 thread\t8 threads\tspeed-up\n'
    for p in lemfit actfit; do
        exe=$build/src/$p/$p
        read -r i1 _ < <(per_iteration "$exe" 1 20 "$hm3")
        read -r i8 _ < <(per_iteration "$exe" 8 20 "$hm3")
        read -r w1 _ < <(cpu_wall "$exe" -k 3 -s 3 -mi 20 -t 1 -q -qo "$out/q" -fo "$out/f" "$hm3")
        read -r w8 _ < <(cpu_wall "$exe" -k 3 -s 3 -mi 20 -t 8 -q -qo "$out/q" -fo "$out/f" "$hm3")
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' $p "$i1" "$i8" "$(ratio "$i1" "$i8")" "$w1" "$w8" "$(ratio "$w1" "$w8")"
    done

    echo
    echo "## 3. hm3 K = 3 seed 3, 8 threads: seconds from the start until -17181308.5 (ratio: plain actfit / this)"
    load
    target=-17181308.5
    printf 'run\treached after s\tat line\tCPU s to it\tlog-likelihood there\tspeed-up to the target\n'
    plain_at=
    for run in "plain:" "accelerated:-a" "svd:-a --init svd"; do
        name=${run%%:*}
        flags=${run#*:}
        # shellcheck disable=SC2086
        read -r _ cpu _ < <(trace "hm3_$name" $target "$actfit" -k 3 -s 3 -t 8 -mt 900 $flags "$hm3")
        read -r at line < <(reached "hm3_$name" $target)
        [ "$name" = plain ] && plain_at=$at
        printf 'actfit %s\t%s\t%s\t%s\t%s\t%s\n' "$flags" "$at" "$line" "$cpu" "$(final "hm3_$name")" \
            "$(ratio "$plain_at" "$at")"
    done
fi

echo
echo "## 4. Simulated 5000 x 60000 K = 4 (F_ST 0.05, 1% missing), actfit -a -e 1e-4 -t 8 -s 1"
sim=$data/sim5000x60000.bed
[ -f "$sim" ] || "$build/bench/tarn-simulate" -i 5000 -j 60000 -k 4 -s 11 --fst 0.05 --missing 0.01 --bed "$sim" \
    --qout "$data/sim5000x60000.q" > /dev/null
load
printf 'start\tend s\tCPU s\tpeak MB\tfinal log-likelihood\tpasses the designed final at s\tspeed-up to it\tQ RMSE\n'
read -r end_r cpu_r peak_r < <(trace sim_random none "$actfit" -a -e 1e-4 -t 8 -s 1 -k 4 "$sim")
target=$(final sim_random)
read -r at_r _ < <(reached sim_random "$target")
read -r end_s cpu_s peak_s < <(trace sim_svd none "$actfit" -a -e 1e-4 -t 8 -s 1 -k 4 --init svd "$sim")
read -r at_s _ < <(reached sim_svd "$target")
printf 'designed\t%s\t%s\t%d\t%s\t%s\t1\t%s\n' "$end_r" "$cpu_r" $((peak_r / 1024)) "$target" "$at_r" \
    "$(rmse "$out/sim_random.q" "$data/sim5000x60000.q")"
printf 'svd\t%s\t%s\t%d\t%s\t%s\t%s\t%s\n' "$end_s" "$cpu_s" $((peak_s / 1024)) "$(final sim_svd)" "$at_s" \
    "$(ratio "$at_r" "$at_s")" "$(rmse "$out/sim_svd.q" "$data/sim5000x60000.q")"

if [ $big = yes ]; then
    echo
    echo "## 5. Simulated 20000 x 200000 K = 3, actfit -a -t 8 -e 1e-4 --init svd"
    bigbed=$data/big.bed
    [ -f "$bigbed" ] || "$build/bench/tarn-simulate" -i 20000 -j 200000 -k 3 -s 1 --bed "$bigbed" > /dev/null
    load
    read -r end cpu peak < <(trace big_svd none "$actfit" -a -e 1e-4 -t 8 -s 1 -k 3 --init svd "$bigbed")
    printf 'run\tend s\tCPU s\tpeak MB (one process)\tlines\tfinal log-likelihood\tend against 1 x 8\n'
    printf 'actfit 1 x 8\t%s\t%s\t%d\t%s\t%s\t1\n' "$end" "$cpu" $((peak / 1024)) \
        "$(wc -l < "$out/big_svd.trace")" "$(final big_svd)"
    mpi=$build/src/actfit_mpi/actfit-mpi
    if [ -x "$mpi" ]; then
        root=
        [ "$(id -u)" = 0 ] && root=--allow-run-as-root
        load
        # shellcheck disable=SC2086
        read -r end4 cpu4 peak4 < <(trace big_svd_mpi none mpirun -q --oversubscribe --bind-to none $root -np 4 \
            "$mpi" -a -e 1e-4 -t 2 -s 1 -k 3 --init svd "$bigbed")
        printf 'actfit-mpi 4 x 2\t%s\t%s\t%d\t%s\t%s\t%s\n' "$end4" "$cpu4" $((peak4 / 1024)) \
            "$(wc -l < "$out/big_svd_mpi.trace")" "$(final big_svd_mpi)" "$(ratio "$end4" "$end")"
        cmp -s "$out/big_svd.q" "$out/big_svd_mpi.q" && cmp -s "$out/big_svd.f" "$out/big_svd_mpi.f" &&
            echo "Q and F of the two runs are byte-identical" || echo "Q or F of the two runs DIFFER"
    fi
    load
fi
