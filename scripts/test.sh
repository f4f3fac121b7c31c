#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: native (ctest), page (node:test in Chromium), and
# the Windows-only pieces (cross-built, run under Wine).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
status=0
(cd build && ctest --output-on-failure --parallel "$(nproc)") || status=1
node --test --test-concurrency=4 tests/page/ || status=1
scripts/test-windows.sh || status=1
exit $status
