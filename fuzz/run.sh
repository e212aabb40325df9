#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz and runs each for the given
# number of seconds (default 20) on a scratch copy of its seed corpus, so runs
# never grow the committed corpus. Any crash, sanitizer report, leak, timeout
# or memory blow-up fails the run; the input that caused it is kept under
# build-fuzz/findings/<target>/.
#
#   fuzz/run.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
seconds="${1:-20}"
shift || true

cores=$(nproc 2>/dev/null || echo 2)
cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$cores" >&2

targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  # The configure lists every target it builds.
  mapfile -t targets < build-fuzz/targets.txt
fi

# A size line may ask for more memory than exists: the allocator must then
# fail the way the programs' allocator does (an allocation error), so huge
# requests return null instead of ending the process; real use is still
# bounded by the RSS limit below.
export ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# The targets' own scratch directories go here too, so that a target that
# crashes before it could clean up leaves nothing behind.
export TMPDIR="$scratch"
# One target: its corpus copied to scratch, fuzzed for the given seconds; a
# fault leaves its inputs and log under build-fuzz/findings/<target>/ and
# the word "fault" in the target's status file.
fuzz_one() {
  local target="$1"
  local name="${target%_fuzzer}"
  local corpus="fuzz/corpus/$name"
  local work="$scratch/$name"
  local dict=()
  mkdir -p "$work/corpus" "$work/artifacts"
  [ -d "$corpus" ] && cp -r "$corpus/." "$work/corpus/"
  [ -f "fuzz/dict/$name.dict" ] && dict=("-dict=$root/fuzz/dict/$name.dict")
  if ! build-fuzz/"$target" "$work/corpus" "${dict[@]}" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1048576 \
        -max_len=8192 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
        >"$work/log" 2>&1; then
    echo fault >"$work/status"
    mkdir -p "build-fuzz/findings/$target"
    cp -r "$work/artifacts/." "build-fuzz/findings/$target/" 2>/dev/null || true
    cp "$work/log" "build-fuzz/findings/$target/log"
    { echo "== $target: ${seconds}s, FAULT"
      grep -E "ERROR|invariant|SUMMARY|Test unit written" "$work/log" | head -20 || true; } >&2
  else
    echo "== $target: ${seconds}s, $(grep -E "stat::number_of_executed_units" "$work/log" | tail -1)" >&2
  fi
}

# The targets run side by side, one per core: each gets its own seconds of
# one core, as when they ran in turn, in a fraction of the wall time.
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$cores" ]; do
    wait -n || true
  done
  fuzz_one "$target" &
done
wait
failed=()
for target in "${targets[@]}"; do
  if [ -f "$scratch/${target%_fuzzer}/status" ]; then
    failed+=("$target")
  fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (inputs and logs in build-fuzz/findings/)" >&2
  exit 1
fi
echo "fuzzing found nothing in ${#targets[@]} targets" >&2
