#!/usr/bin/env bash
# Sets up and builds, then runs the main job on the bundled HapMap3 example:
# convert the PLINK files, fit Q and F with actfit (and with lemfit for
# comparison), fit the tree's branch lengths to actfit's F, and draw its
# Q. Results go to out/ (or to $1).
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
"$bin"/mvgfit/mvgfit --tin "$data"/hapmap3.nwk --tout "$out"/tree.nwk -co "$out"/c.matrix -mi 1000 \
    "$out"/hapmap3.dgm "$out"/f.matrix
scripts/qplot.py --labels "$data"/hapmap3.pops --title "HapMap3 example: actfit, K = 3" \
    "$out"/q.matrix "$out"/q.png

cat <<DONE

Results:
  genotypes (from PLINK)   $out/hapmap3.dgm, $out/hapmap3.markers, $out/hapmap3.individuals
  actfit Q and F           $out/q.matrix, $out/f.matrix
  lemfit Q and F           $out/q_lemfit.matrix, $out/f_lemfit.matrix
  mvgfit tree and C        $out/tree.nwk, $out/c.matrix
  Q plot                   $out/q.png
DONE
