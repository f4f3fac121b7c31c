#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang 16 (address and undefined-behaviour
# sanitizers) into build/fuzz and runs them all at once, each for the given number of seconds
# (default 600), starting from its seed corpus in fuzz/corpus/<target>. New inputs collect in
# build/fuzz/corpus/<target>; a crash, a sanitizer report or a leak fails the run and leaves the
# input in build/fuzz/artifacts/. The test command runs it for 30 seconds.
# Usage: scripts/fuzz.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_navigation_address fuzz_content_path fuzz_bridge_message fuzz_kv_fetch_args)

cmake -S . -B build/fuzz -DZORVEK_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
cmake --build build/fuzz --parallel "$(nproc)" --target "${targets[@]}" >/dev/null

export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer || true)}"
mkdir -p build/fuzz/artifacts
pids=()
for target in "${targets[@]}"; do
  mkdir -p "build/fuzz/corpus/$target"
  build/fuzz/fuzz/"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/artifacts/$target-" \
    "build/fuzz/corpus/$target" "fuzz/corpus/$target" >"build/fuzz/$target.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then
    runs=$(grep -m1 -o 'number_of_executed_units: *[0-9]*' "build/fuzz/${targets[$i]}.log" | grep -o '[0-9]*$')
    echo "${targets[$i]}: ${runs:-?} inputs, no finding"
  else
    status=1
    echo "${targets[$i]}: FAILED (build/fuzz/${targets[$i]}.log)" >&2
    grep -m5 -E 'ERROR|SUMMARY|runtime error|deadly signal' "build/fuzz/${targets[$i]}.log" >&2 || true
  fi
done
exit $status
