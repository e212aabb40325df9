#!/usr/bin/env bash
# Sets up and builds, then runs the main job on the bundled HapMap3 example:
# convert the PLINK files, fit Q and F with actfit (with lemfit for
# comparison, and with the front command tarn admix from the PLINK files),
# fit the tree's branch lengths to actfit's F with its residuals and
# jackknife standard errors, and draw Q and the tree. Results go to out/ (or
# to $1).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

out=${1:-out}
mkdir -p "$out"
bin=build/src
data=examples/hapmap3

"$bin"/genoconv/genoconv "$data"/hapmap3.bed "$out"/hapmap3.dgm
"$bin"/actfit/actfit -k 3 -s 42 -e 1e-4 -mi 500 -qo "$out"/q.matrix -fo "$out"/f.matrix "$out"/hapmap3.dgm
"$bin"/lemfit/lemfit -k 3 -s 42 -e 1e-4 -mi 500 -qo "$out"/q_lemfit.matrix -fo "$out"/f_lemfit.matrix \
    "$out"/hapmap3.dgm
"$bin"/mvgfit/mvgfit --tin "$data"/hapmap3.nwk --tout "$out"/tree.nwk -co "$out"/c.matrix -e 1e-8 \
    --residuals "$out"/residuals.txt --jackknife 50 "$out"/hapmap3.dgm "$out"/f.matrix
# The front command: the same fit from the PLINK files directly, written in the
# layout other tools of the field read (PREFIX.K.Q, .P, .markers and .log).
"$bin"/tarn/tarn admix "$data"/hapmap3.bed 3 -s 42 -o "$out"/hapmap3
scripts/qplot.py --labels "$data"/hapmap3.pops --title "HapMap3 example: actfit, K = 3" \
    "$out"/q.matrix "$out"/q.png
# Each component is named after the population with the largest mean share of it.
python3 - "$out"/q.matrix "$data"/hapmap3.pops >"$out"/components.txt <<'NAMES'
import sys
tokens = open(sys.argv[1]).read().split()
n, k = int(tokens[0]), int(tokens[1])
q = [[float(t) for t in tokens[2 + i * k:2 + (i + 1) * k]] for i in range(n)]
pops = open(sys.argv[2]).read().split()
for c in range(k):
    mean = {p: sum(q[i][c] for i in range(n) if pops[i] == p) / pops.count(p) for p in set(pops)}
    print(c, "mostly " + max(sorted(mean), key=mean.get))
NAMES
scripts/treeplot.py --names "$out"/components.txt --se "$out"/tree.nwk.se --residuals "$out"/residuals.txt \
    --title "HapMap3 example: mvgfit tree, K = 3" "$out"/tree.nwk "$out"/tree.png

cat <<DONE

Results:
  genotypes (from PLINK)   $out/hapmap3.dgm, $out/hapmap3.markers, $out/hapmap3.individuals
  actfit Q and F           $out/q.matrix, $out/f.matrix
  lemfit Q and F           $out/q_lemfit.matrix, $out/f_lemfit.matrix
  mvgfit tree and C        $out/tree.nwk, $out/c.matrix
  residuals                $out/residuals.txt
  standard errors          $out/tree.nwk.se, $out/c.matrix.se
  tarn admix (K = 3)       $out/hapmap3.3.Q, $out/hapmap3.3.P, $out/hapmap3.3.markers, $out/hapmap3.3.log
  Q plot                   $out/q.png
  tree plot                $out/tree.png
DONE
