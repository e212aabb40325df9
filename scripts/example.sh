#!/usr/bin/env bash
# Sets up (only what running needs), builds, then runs the main job on the
# bundled HapMap3 example: tarn admix fits K = 3 from the PLINK files, its Q is
# drawn, and mvgfit fits the branch lengths of a tree to its P, with residuals
# and jackknife standard errors, which treeplot draws. The programs' own
# reports go to files beside the results; the screen gets where each went.
# Results go to out/ (or to $1).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

out=${1:-out}
mkdir -p "$out"
bin=build/src
data=examples/hapmap3

"$bin"/tarn/tarn admix "$data"/hapmap3.bed 3 -s 42 -o "$out"/hapmap3 >"$out"/admix.txt
scripts/qplot.py --labels "$data"/hapmap3.pops --title "HapMap3 example: tarn admix, K = 3" \
    "$out"/hapmap3.3.Q "$out"/q.png >/dev/null
# mvgfit reads the .P as it is: markers by components, no size line.
"$bin"/mvgfit/mvgfit --tin "$data"/hapmap3.nwk --tout "$out"/tree.nwk -co "$out"/c.matrix -e 1e-8 \
    --residuals "$out"/residuals.txt --jackknife 50 "$data"/hapmap3.bed "$out"/hapmap3.3.P >"$out"/mvgfit.txt
# Each component is named after the population with the largest mean share of it.
python3 - "$out"/hapmap3.3.Q "$data"/hapmap3.pops >"$out"/components.txt <<'NAMES'
import sys
q = [[float(t) for t in line.split()] for line in open(sys.argv[1]) if line.strip()]
n, k = len(q), len(q[0])
pops = open(sys.argv[2]).read().split()
for c in range(k):
    mean = {p: sum(q[i][c] for i in range(n) if pops[i] == p) / pops.count(p) for p in set(pops)}
    print(c, "mostly " + max(sorted(mean), key=mean.get))
NAMES
scripts/treeplot.py --names "$out"/components.txt --se "$out"/tree.nwk.se --residuals "$out"/residuals.txt \
    --title "HapMap3 example: mvgfit tree on tarn admix's P, K = 3" "$out"/tree.nwk "$out"/tree.png >/dev/null

cat <<DONE
HapMap3 example (219 individuals, 3,295 SNPs), K = 3:
  Q, P, markers, log   $out/hapmap3.3.Q  $out/hapmap3.3.P  $out/hapmap3.3.markers  $out/hapmap3.3.log
  Q plot               $out/q.png
  tree, C, residuals   $out/tree.nwk (standard errors $out/tree.nwk.se)  $out/c.matrix  $out/residuals.txt
  tree plot            $out/tree.png
  programs' reports    $out/admix.txt  $out/mvgfit.txt
DONE
