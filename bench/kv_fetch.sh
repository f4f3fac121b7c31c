#!/usr/bin/env bash
# Benchmark of kv_fetch over loopback TLS beside plain curl; run by hand.
# Usage: bench/kv_fetch.sh [calls]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh >/dev/null
build/bench/kv_fetch_bench "$@"
