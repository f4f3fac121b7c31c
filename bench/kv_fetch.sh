#!/usr/bin/env bash
# Benchmark of kv_fetch over loopback TLS beside plain curl, with the peak memory of a 64 MiB
# answer: in the relay alone, then in the real window (program and web process); run by hand.
# Usage: bench/kv_fetch.sh [calls] [window rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh >/dev/null
build/bench/kv_fetch_bench "${1:-300}"
echo
. scripts/node-env.sh
node bench/kv_fetch_window.mjs "${2:-3}"
