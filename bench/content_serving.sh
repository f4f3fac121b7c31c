#!/usr/bin/env bash
# Serving of the compiled-in content: time per request for every file (get + serving rules).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target bench_content_serving >/dev/null
build/bench/bench_content_serving
