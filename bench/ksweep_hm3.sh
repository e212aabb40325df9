#!/usr/bin/env bash
# Times scripts/ksweep.py on the HapMap3 set and prints the load beside the
# figures. The plain program run to compare with is one of the sweep's own
# runs (actfit -k 3 -s <base seed>, the same command a user would type),
# timed by the sweep under the same load.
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
echo "load after: $(uptime)"
plain=$(ls "$out"/runs/K3_seed*.json | head -1)
seconds=$(/usr/bin/python3 -c "import json, sys; print(json.load(open(sys.argv[1]))['seconds'])" "$plain")
printf 'sweep %.1f s; plain run %s %.1f s; ratio %.2f\n' "$sweep" "$(basename "$plain" .json)" "$seconds" \
  "$(echo "$sweep / $seconds" | bc -l)"
