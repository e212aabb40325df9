#!/usr/bin/env bash
# Installs what is missing (Debian, as root; elsewhere it names the missing
# packages and stops).
#
#   scripts/setup.sh          what building and running the suite needs, then
#                             builds the programs in Release into build/
#   scripts/setup.sh --tests  that and what the tests need; builds nothing
#                             (scripts/test.sh, which calls it, builds)
set -euo pipefail
cd "$(dirname "$0")/.."

tests=0
case "${1:-}" in
  "") ;;
  --tests) tests=1 ;;
  *) echo "usage: scripts/setup.sh [--tests]" >&2; exit 1 ;;
esac

# The programs link OpenBLAS's OpenMP build and read VCF/BCF with htslib; the
# Python tools (plots, the sweep) need numpy, scipy and matplotlib.
packages=(g++ cmake make pkg-config libopenblas-openmp-dev liblapacke-dev libhts-dev
          python3 python3-matplotlib python3-numpy python3-scipy)
# The tests: GoogleTest and Google Benchmark; clang, its sanitizer runtimes
# and LLVM's OpenMP runtime with OpenBLAS's pthread build for the race
# detector's build; plink1.9 as the independent reader of the example; Open
# MPI for the MPI programs; dpkg-dev and file let cpack make the Debian
# package (dpkg-shlibdeps names its libraries); groff-base renders the manual
# pages the install test checks; python3-pytest runs the Python tests;
# chromium loads the sweep's report page in the browser test.
test_packages=(libgtest-dev libbenchmark-dev clang libclang-rt-dev libomp-dev libopenblas-pthread-dev plink1.9
               libopenmpi-dev openmpi-bin dpkg-dev file groff-base python3-pytest chromium)
if [ "$tests" = 1 ]; then
  packages+=("${test_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >&2
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
  else
    echo "missing packages: ${missing[*]}" >&2
    echo "install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

if [ "$tests" = 1 ]; then
  exit 0
fi

# Only the programs: the tests and the benchmarks need the test packages. A
# build folder the test command configured keeps its tests, and only the
# programs are brought up to date in it.
jobs=$(nproc 2>/dev/null || echo 2)
if [ -f build/CMakeCache.txt ] && grep -q '^TARN_TESTS:BOOL=ON' build/CMakeCache.txt; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j "$jobs" --target tarn lemfit actfit mvgfit genoconv >&2
else
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTARN_TESTS=OFF -DTARN_BENCH=OFF >/dev/null
  cmake --build build -j "$jobs" >&2
fi
