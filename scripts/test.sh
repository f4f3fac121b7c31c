#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: the Windows-only pieces (cross-built, run under
# Wine), native (ctest), page and window tests (node:test; Chromium, and the real window under Xvfb),
# and a short run of each fuzz target on its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
. scripts/node-env.sh
scripts/build.sh
status=0
scripts/test-windows.sh || status=1
(cd build && ctest --output-on-failure --parallel "$(nproc)") || status=1
scripts/fuzz.sh 30 || status=1
node --test --test-concurrency=4 --test-timeout=300000 tests/page/*.test.mjs tests/e2e/*.test.mjs || status=1
# The tests that listen to the player on a sound server measure delays of a fraction of a second: they
# run one at a time after the others, not beside window tests that load the machine.
node --test --test-concurrency=1 --test-timeout=300000 tests/e2e/heard/ || status=1
exit $status
