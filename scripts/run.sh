#!/usr/bin/env bash
# Sets everything up and starts Zorvek Podcast.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
exec node tests/page/serve.mjs --open
