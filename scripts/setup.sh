#!/usr/bin/env bash
# Installs the build's packages where they are missing (Debian, as root),
# then configures and builds the programs in Release mode into build/.
# Elsewhere it names the missing packages and stops.
set -euo pipefail
cd "$(dirname "$0")/.."

# dpkg-dev and file let cpack make the Debian package (dpkg-shlibdeps names
# its libraries); groff-base renders the manual pages the install test checks;
# python3-pytest runs the Python tests; chromium loads the sweep's report page
# in the browser test. The programs link OpenBLAS's OpenMP build; the race
# detector's build (TARN_TSAN=1 scripts/test.sh) its pthread build.
packages=(g++ cmake make pkg-config libopenblas-openmp-dev libopenblas-pthread-dev liblapacke-dev libgtest-dev
          libbenchmark-dev libhts-dev python3 python3-matplotlib python3-numpy python3-scipy
          clang libclang-rt-dev libomp-dev plink1.9 libopenmpi-dev openmpi-bin dpkg-dev file groff-base
          python3-pytest chromium)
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

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs" >&2
