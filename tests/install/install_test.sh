#!/usr/bin/env bash
# Installs a build as a user would and runs what was installed, twice:
#  1. `cmake --install` into a temporary prefix;
#  2. the Debian package `cpack -G DEB` makes, installed with apt-get (as root
#     on Debian; elsewhere this part is skipped, saying so) and removed again.
# Each time, from an empty folder and with PATH holding nothing but the
# installation's bin/ (the Python tools reach python3 through their first
# line, #!/usr/bin/python3, not through PATH; the MPI programs also get the
# folder of Open MPI's orted, which Open MPI starts from PATH), every installed command answers
# --version with the banner of this version, has a manual page that renders,
# a small fit on the bundled data gives what the build's actfit gives, and the
# sweep runs the tarn installed beside it.
#
#     tests/install/install_test.sh [BUILD]     (BUILD defaults to build/)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
work=$(mktemp -d)
package_installed=0
cleanup() {
  if [ "$package_installed" = 1 ]; then
    apt-get remove -y -qq --purge -o DPkg::Lock::Timeout=300 tarn >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "install test: $*" >&2
  exit 1
}

# The fit every installation repeats, first by the build's own actfit.
fit=(-k 3 -s 7 -mi 20 -qo q.matrix -fo f.matrix three-populations.dgm)
mkdir -p "$work/reference"
cp "$repo/examples/three-populations.dgm" "$work/reference/"
(cd "$work/reference" && "$build/src/actfit/actfit" "${fit[@]}" >/dev/null)

# check_page MAN NAME: NAME's manual page is in MAN, names NAME and renders
# without a warning.
check_page() {
  local page="$1/$2.1.gz" name=$2
  [ -s "$page" ] || fail "no manual page $page"
  # roff sets a hyphen as "\-"
  gzip -dc "$page" | grep -qF "${name//-/\\-} \\- " || fail "$page does not name $name"
  if command -v groff >/dev/null; then
    local warnings
    warnings=$(gzip -dc "$page" | groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "$page: $warnings"
  fi
}

# check BIN MAN NAME...: the installation whose commands NAME... are in BIN
# and their pages in MAN.
check() {
  local bin=$1 man=$2 run
  shift 2
  local installed=("$@")
  run=$(mktemp -d "$work/run.XXXX")
  mkdir -p "$run/home"
  # Only what a user's shell would hand over, and PATH the installation alone.
  local user=(env -i "PATH=$bin" "HOME=$run/home" "LANG=C.UTF-8")
  local commands=(lemfit actfit mvgfit genoconv tarn-sweep tarn-qplot tarn-treeplot)
  local name
  for name in "${commands[@]}"; do
    [ -x "$bin/$name" ] || fail "$bin/$name is not installed"
  done
  for name in "${installed[@]}"; do
    local banner as=("${user[@]}")
    # Open MPI starts its daemon, orted, from PATH even for a single process.
    case $name in *-mpi) as=(env -i "PATH=$bin:$(dirname "$(command -v orted)")" "HOME=$run/home") ;; esac
    banner=$(cd "$run" && "${as[@]}" "$name" --version 2>&1) || fail "$name --version failed: $banner"
    [ "$(head -n 1 <<<"$banner")" = "kavet/$name $version" ] || fail "$name --version printed: $banner"
    check_page "$man" "$name"
  done
  # tarn's subcommands answer --version and --help without a run's
  # arguments, and each has its page (man tarn-admix).
  if [ -x "$bin/tarn" ]; then
    local sub
    for sub in admix project sweep; do
      banner=$(cd "$run" && "${user[@]}" tarn "$sub" --version 2>&1) || fail "tarn $sub --version failed: $banner"
      grep -q "$version" <<<"$(head -n 1 <<<"$banner")" || fail "tarn $sub --version printed: $banner"
      (cd "$run" && "${user[@]}" tarn "$sub" --help >/dev/null 2>&1) || fail "tarn $sub --help failed"
      check_page "$man" "tarn-$sub"
    done
  fi

  cp "$repo/examples/three-populations.dgm" "$run/"
  (cd "$run" && "${user[@]}" actfit "${fit[@]}" >fit.out 2>&1) || fail "actfit failed: $(cat "$run/fit.out")"
  cmp -s "$run/q.matrix" "$work/reference/q.matrix" || fail "the installed actfit's Q differs from the build's"
  cmp -s "$run/f.matrix" "$work/reference/f.matrix" || fail "the installed actfit's F differs from the build's"
  (cd "$run" && "${user[@]}" tarn-qplot q.matrix q.png >plot.out 2>&1) || fail "tarn-qplot failed: $(cat "$run/plot.out")"
  [ -s "$run/q.png" ] || fail "tarn-qplot wrote no q.png"
  # Called by its path with nothing on PATH, the sweep must find tarn beside
  # itself and run its fits as tarn admix; where the front command is
  # installed, through `tarn sweep`.
  local sweep=("$bin/tarn-sweep")
  [ ! -x "$bin/tarn" ] || sweep=("$bin/tarn" sweep)
  (cd "$run" && env -i PATH=/nonexistent "HOME=$run/home" "${sweep[@]}" --kmin 2 --kmax 2 --seeds 1 \
     --folds 0 -mi 5 -o sweep three-populations.dgm >sweep.out 2>&1) ||
    fail "${sweep[*]} failed: $(cat "$run/sweep.out")"
  grep -q "\"program\": \"$bin/tarn\"" "$run/sweep/sweep.json" ||
    fail "${sweep[*]} did not run $bin/tarn: $(grep '"program"' "$run/sweep/sweep.json")"
  [ -s "$run/sweep/best/three-populations.2.Q" ] || fail "${sweep[*]} wrote no best/three-populations.2.Q"
  if [ -x "$bin/tarn" ]; then
    (cd "$run" && "${user[@]}" tarn admix -q three-populations.dgm 3 >admix.out 2>&1) ||
      fail "tarn admix failed: $(cat "$run/admix.out")"
    [ "$(wc -l <"$run/three-populations.3.Q")" = 60 ] || fail "tarn admix wrote no Q of 60 rows"
  fi
}

# Every relative link of the installed README and reference names an
# installed file.
check_doc_links() {
  local doc=$1 page target
  for page in "$doc"/README.md "$doc"/docs/*.md; do
    [ -s "$page" ] || fail "no $page"
    for target in $(grep -o '](\([^)#:]*\)' "$page" | sed 's/^](//' | sort -u); do
      [ -e "$(dirname "$page")/$target" ] || fail "$page links $target, which is not installed"
    done
  done
}

start=$SECONDS
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
check "$prefix/bin" "$prefix/share/man/man1" $(ls "$prefix/bin")
[ -s "$prefix/share/doc/tarn/README.md" ] || fail "no README in share/doc/tarn"
check_doc_links "$prefix/share/doc/tarn"
echo "install test: the prefix installation works ($((SECONDS - start)) s)" >&2

if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null || ! command -v dpkg >/dev/null; then
  echo "install test: skipped the Debian package: it needs root and apt-get" >&2
  exit 0
fi
if dpkg-query -W -f='${Status}' tarn 2>/dev/null | grep -q "ok installed"; then
  fail "a package tarn is installed already; remove it first (apt-get remove tarn)"
fi
start=$SECONDS
(cd "$build" && cpack -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1) || fail "cpack failed: $(cat "$work/cpack.log")"
deb=$(ls "$work"/deb/tarn_*.deb)
package_installed=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300 \
  "$deb" >"$work/apt.log" 2>&1 || fail "apt-get install $deb failed: $(cat "$work/apt.log")"
check /usr/bin /usr/share/man/man1 $(dpkg-query -L tarn | sed -n 's|^/usr/bin/||p')
[ -s /usr/share/doc/tarn/README.md ] || fail "no README in /usr/share/doc/tarn"
check_doc_links /usr/share/doc/tarn
apt-get remove -y -qq --purge -o DPkg::Lock::Timeout=300 tarn >"$work/apt.log" 2>&1 ||
  fail "apt-get remove tarn failed: $(cat "$work/apt.log")"
package_installed=0
[ ! -e /usr/bin/actfit ] || fail "/usr/bin/actfit is left after removing the package"
[ ! -e /usr/share/tarn ] || fail "/usr/share/tarn is left after removing the package: $(find /usr/share/tarn)"
echo "install test: the Debian package installs, runs and is removed ($((SECONDS - start)) s)" >&2
