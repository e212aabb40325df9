#!/usr/bin/env bash
# Times scripts/ksweep.py on the HapMap3 set against one plain fit of the same
# data, measured in the same session, and prints the load beside the figures.
#   bench/ksweep_hm3.sh [out-dir] [ksweep options...]
# Without options it runs the full target: K = 2 .. 6, 5 seeds, 5 folds.
# The data is ../shared/data/hapmap3_flashpca relative to the repository
# (TARN_DATA names another data directory, say from a git worktree).
set -euo pipefail
cd "$(dirname "$0")/.."
data=${TARN_DATA:-../shared/data}/hapmap3_flashpca
out=${1:-out/ksweep-hm3}
shift || true
options=("$@")
if [ "${#options[@]}" -eq 0 ]; then
  options=(--kmin 2 --kmax 6 --seeds 5 --folds 5)
fi
rm -rf "$out"
mkdir -p "$out"
echo "load before: $(uptime)"
start=$(date +%s.%N)
scripts/ksweep.py -o "$out" --labels "$data"/hm3.pops "${options[@]}" "$data"/hm3.dgm
sweep=$(echo "$(date +%s.%N) - $start" | bc)
echo "load after sweep: $(uptime)"
start=$(date +%s.%N)
build/src/actfit/actfit -k 3 -s 1 -e 1e-4 -mi 1000 -qo "$out"/plain.Q -fo "$out"/plain.F "$data"/hm3.dgm \
  > "$out"/plain.log
plain=$(echo "$(date +%s.%N) - $start" | bc)
echo "load after plain run: $(uptime)"
printf 'sweep %.1f s, plain actfit K=3 run %.1f s, ratio %.2f\n' "$sweep" "$plain" "$(echo "$sweep / $plain" | bc -l)"
