#!/bin/sh
# lemfit-mpi and actfit-mpi against lemfit and actfit: seconds per iteration
# of 4 processes x 2 threads against 1 process x 8 threads and 1 x 1, and the
# bytes the processes send per iteration against the pipeline's model.
#
#   bench/mpi.sh <build-dir> [repetitions]
#
# Simulated data (made once, in <build-dir>/mpi-data, not in the repository):
# 2000 x 40000 at K = 3 as a .bed. Each row gives the minimum and median over
# the repetitions of the median iteration duration the program prints
# (iterations 1 to 4), and its ratio to the single-process program at 8
# threads; the load average is printed before each row, since on a shared
# machine the figures are only as good as the machine was quiet. The last
# lines are the MPI programs' traffic reports (TARN_MPI_TRAFFIC).
set -eu
build=$(cd "$1" && pwd)
reps=${2:-3}
data=$build/mpi-data
mkdir -p "$data"
[ -f "$data/k3.bed" ] || "$build/bench/tarn-simulate" -i 2000 -j 40000 -k 3 -s 1 --bed "$data/k3.bed"

export OMPI_MCA_btl=self,vader OMPI_MCA_btl_vader_single_copy_mechanism=none
root=
[ "$(id -u)" = 0 ] && root=--allow-run-as-root
mpirun="mpirun -q --oversubscribe --bind-to none $root"
args="-k 3 -s 1 -mi 4 -qo $data/q.matrix -fo $data/f.matrix $data/k3.bed"

printf 'program\tprocesses x threads\ts/iter min\ts/iter median\tagainst 1 x 8\tload (1, 5, 15 min)\n'

# run <label> <processes> <threads> <command...>: prints one row.
base=
run() {
  label=$1 p=$2 t=$3
  shift 3
  per=
  i=0
  while [ "$i" -lt "$reps" ]; do
    iter=$("$@" | awk -F '\t' '/^[0-9]+\t/ && $1 >= 1 && $1 <= 4 { print $2 }' |
      sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    per="$per $iter"
    i=$((i + 1))
  done
  min=$(echo $per | tr ' ' '\n' | sort -n | head -1)
  med=$(echo $per | tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  [ "$label" = "${label%-mpi}" ] && [ "$t" = 8 ] && base=$med
  ratio=$(awk -v a="$base" -v b="$med" 'BEGIN { if (a > 0) printf "%.2f", b / a; else print "-" }')
  printf '%s\t%s x %s\t%s\t%s\t%s\t%s\n' "$label" "$p" "$t" "$min" "$med" "$ratio" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
}

for program in actfit lemfit; do
  single=$build/src/$program/$program
  mpi=$build/src/${program}_mpi/$program-mpi
  base=
  run "$program" 1 8 "$single" -t 8 $args
  run "$program-mpi" 1 8 $mpirun -np 1 "$mpi" -t 8 $args
  run "$program-mpi" 4 2 $mpirun -np 4 "$mpi" -t 2 $args
  run "$program-mpi" 2 4 $mpirun -np 2 "$mpi" -t 4 $args
  run "$program" 1 1 "$single" -t 1 $args
done

for p in 2 4 8; do
  TARN_MPI_TRAFFIC=1 $mpirun -np "$p" "$build/src/actfit_mpi/actfit-mpi" -q $args 2>&1 >/dev/null | grep traffic
done
