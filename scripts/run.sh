#!/usr/bin/env bash
# Sets everything up and starts Zorvek Podcast (in a virtual display when none is set).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
. scripts/node-env.sh
scripts/build.sh zorvek-podcast
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display is set: starting Zorvek Podcast in a virtual X display (Xvfb)." >&2
  exec xvfb-run -a -s "-screen 0 1920x1080x24" build/shell/app/zorvek-podcast
fi
exec build/shell/app/zorvek-podcast
