#!/usr/bin/env bash
# Sets up and builds, then runs every test three times: in the Release build,
# in a build under AddressSanitizer and UndefinedBehaviorSanitizer, where any
# report fails the run, and in a Release build with clang (without the
# benchmarks), whose kernels take the paths GCC's do not; every build treats
# warnings as errors; the Python tools' tests (python_*), whose code no
# compiler touches, run in the Release build only. The Release build is also
# installed, into a temporary prefix and as a Debian package, and run from
# there. With TARN_TSAN=1 it then runs the threads under ThreadSanitizer
# (about 5 minutes more on 8 cores). Last, every fuzz target briefly on top of
# its corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTARN_TESTS=ON -DTARN_BENCH=ON -DTARN_WERROR=ON >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" >&2

jobs=$(nproc 2>/dev/null || echo 2)
ctest --test-dir build --output-on-failure -j "$jobs"

# The Release build installed into a temporary prefix and as a Debian package
# (installed with apt-get, then removed), its commands run from an empty folder.
time tests/install/install_test.sh build

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARN_SANITIZE=ON -DTARN_WERROR=ON >/dev/null
cmake --build build-sanitize -j "$jobs" >&2
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -E '^python_'
unset ASAN_OPTIONS UBSAN_OPTIONS

cmake -S . -B build-clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release -DTARN_BENCH=OFF \
  -DTARN_WERROR=ON >/dev/null
cmake --build build-clang -j "$jobs" >&2
ctest --test-dir build-clang --output-on-failure -j "$jobs" -E '^python_'

# The threads under the race detector: clang with LLVM's OpenMP runtime, the
# threads tests and every golden case at 2 and 8 threads; any report fails.
# The race canary must be reported, so the detector is known to be looking.
if [ "${TARN_TSAN:-0}" != 0 ]; then
  export TSAN_OPTIONS="halt_on_error=1 ignore_noninstrumented_modules=1"
  cmake -S . -B build-tsan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARN_BENCH=OFF \
    -DTARN_WERROR=ON -DTARN_TSAN=ON >/dev/null
  cmake --build build-tsan -j "$jobs" --target lemfit actfit mvgfit core_test qf_improver_test race_canary >&2
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
    -R '^(core_test|qf_improver_test|golden_threads_2|golden_threads_8|race_canary)$'
  unset TSAN_OPTIONS
fi

fuzz/run.sh "${TARN_FUZZ_SECONDS:-20}"
echo "all tests passed"
