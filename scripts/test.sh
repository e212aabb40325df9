#!/usr/bin/env bash
# The test command (CI runs it: .ci/run). Installs the test tools, then builds
# four times, each with warnings as errors, and runs in each build the tests
# whose faults it can show (tests/CMakeLists.txt labels every test):
#
#   Release (GCC)        kernel, threads, python; then installed, into a
#                        temporary prefix and as a Debian package, and run
#                        from there
#   ASan + UBSan (GCC)   kernel, program, and the golden cases at 8 threads;
#                        any report fails the run
#   Release (clang)      kernel: the numeric code and the golden outputs,
#                        whose kernels take paths GCC's do not
#   ThreadSanitizer      the thread team, both improvers and every golden case
#   (clang, LLVM's       at 2 and 8 threads; any report fails the run, and the
#   OpenMP runtime)      race canary must be reported, so the detector is
#                        known to be looking
#
# Why so: a program run from the outside (paths, result files, signals,
# refusals, MPI) takes the same path in every build, and the sanitizer build
# sees every fault a plain build would and the memory faults besides, so those
# tests run there alone; the numeric code and its golden bytes run under every
# compiler and the sanitizers; the threads run in Release (the shipped code at
# 1, 2, 3 and 8 threads) and under the race detector; the Python tools, which
# no compiler touches, once. An unlabelled test fails the command rather than
# drop out of every build. Last, every fuzz target briefly on top of its
# corpus (TARN_FUZZ_SECONDS, default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
jobs=$(nproc 2>/dev/null || echo 2)
labels='^(kernel|program|threads|python|tsan)$'
sanitizer_flags='-O1 -g1 -DNDEBUG'

stage() {
  echo "== $1 ($(date +%T))" >&2
}

stage "Release build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTARN_TESTS=ON -DTARN_BENCH=ON -DTARN_WERROR=ON >/dev/null
cmake --build build -j "$jobs" >&2
unlabelled=$(ctest --test-dir build -N -LE "$labels" | sed -n 's/^Total Tests: //p')
if [ "$unlabelled" != 0 ]; then
  ctest --test-dir build -N -LE "$labels" >&2
  echo "$unlabelled tests carry none of the labels scripts/test.sh runs" >&2
  exit 1
fi
stage "Release tests"
ctest --test-dir build --output-on-failure -j "$jobs" -L '^(kernel|threads|python)$'

# The Release build installed into a temporary prefix and as a Debian package
# (installed with apt-get, then removed), its commands run from an empty folder.
stage "install"
tests/install/install_test.sh build

stage "ASan + UBSan build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# -O1 and line tables only: half the compile time of -O2 -g, and the
# reports still name every function and line.
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$sanitizer_flags" \
  -DTARN_SANITIZE=ON -DTARN_WERROR=ON >/dev/null
cmake --build build-sanitize -j "$jobs" >&2
stage "ASan + UBSan tests"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -L '^(kernel|program)$'
ctest --test-dir build-sanitize --output-on-failure -R '^golden_threads_8$'
unset ASAN_OPTIONS UBSAN_OPTIONS

stage "clang build"
cmake -S . -B build-clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release -DTARN_BENCH=OFF \
  -DTARN_WERROR=ON >/dev/null
cmake --build build-clang -j "$jobs" >&2
stage "clang tests"
ctest --test-dir build-clang --output-on-failure -j "$jobs" -L '^kernel$'

stage "ThreadSanitizer build"
export TSAN_OPTIONS="halt_on_error=1 ignore_noninstrumented_modules=1"
cmake -S . -B build-tsan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$sanitizer_flags" -DTARN_BENCH=OFF -DTARN_WERROR=ON -DTARN_TSAN=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target lemfit actfit mvgfit core_test qf_improver_test race_canary >&2
stage "ThreadSanitizer tests"
ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
  -R '^(core_test|qf_improver_test|golden_threads_2|golden_threads_8|race_canary)$'
unset TSAN_OPTIONS

stage "fuzz"
fuzz/run.sh "${TARN_FUZZ_SECONDS:-20}"
stage "done"
echo "all tests passed"
