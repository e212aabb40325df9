#!/usr/bin/env bash
# Times `tarn admix hm3.bed 3` against `actfit -a` on the same data, the
# same seed and the same number of iterations, in alternating pairs so that
# the ratio holds while the machine's load drifts. Both read the .bed and
# write Q and F (tarn also its .markers and .log); what differs is the front.
#   bench/tarn_front.sh [threads] [iterations] [pairs]
# With --init as the first argument it makes the --init table instead: each
# data set fitted to the default stopping rule from the random and the svd
# start, in turn, pairs times; wall seconds, iterations and the final
# log-likelihood from the fit record.
#   bench/tarn_front.sh --init [threads] [pairs]
# The data is ../shared/data/hapmap3_flashpca relative to the repository
# (TARN_DATA names another data directory, say from a git worktree).
set -euo pipefail
cd "$(dirname "$0")/.."
data=${TARN_DATA:-../shared/data}/hapmap3_flashpca/hm3.bed
threads=${1:-4}
iterations=${2:-10}
pairs=${3:-5}
build=${TARN_BUILD:-build}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
echo "cores: $(nproc); load before: $(uptime)"
if [ "${1:-}" = "--init" ]; then
  threads=${2:-8}
  pairs=${3:-2}
  sets=("examples/hapmap3/hapmap3.bed" "${TARN_DATA:-../shared/data}/hapmap3_admixture/hapmap3.bed"
        "${TARN_DATA:-../shared/data}/hapmap3_flashpca/hm3.bed")
  field() { grep -o "\"$1\": [-0-9.e]*" "$2" | tail -1 | cut -d' ' -f2; }
  for pair in $(seq "$pairs"); do
    for set in "${sets[@]}"; do
      for init in random svd; do
        start=$(date +%s.%N)
        "$build"/src/tarn/tarn admix "$set" 3 -t "$threads" --init "$init" -o "$out/fit" -q
        end=$(date +%s.%N)
        printf '%d\t%s\t%s\t%.2f s\t%s iterations\tlog-likelihood %s\tload %s\n' "$pair" "$set" "$init" \
          "$(echo "$end - $start" | bc)" "$(field iterations "$out/fit.3.json")" \
          "$(field log_likelihood "$out/fit.3.json")" "$(cut -d' ' -f1 /proc/loadavg)"
      done
    done
  done
  exit 0
fi
seconds() { /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -1; }
ratios=()
for pair in $(seq "$pairs"); do
  t=$(seconds "$build"/src/tarn/tarn admix "$data" 3 -o "$out"/tarn -t "$threads" -s 1 \
        --tolerance 0 -mi "$iterations" -q)
  a=$(seconds "$build"/src/actfit/actfit -k 3 -a -t "$threads" -s 1 -mi "$iterations" \
        -qo "$out"/q -fo "$out"/f "$data")
  ratio=$(echo "$t / $a" | bc -l)
  ratios+=("$ratio")
  printf 'pair %d: tarn %.2f s, actfit %.2f s, ratio %.3f\n' "$pair" "$t" "$a" "$ratio"
done
median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}')
printf 'median ratio tarn / actfit: %.3f\n' "$median"
echo "load after: $(uptime)"
