#!/usr/bin/env bash
# Writes shell/app/icons/icon.png and icon.ico: from the application icon artwork of shell/dist
# when it is there, else a lilac mark on a dark ground drawn by make_app_icons.
set -euo pipefail
cd "$(dirname "$0")/../.."
artwork=shell/dist/assets/appicons/zorvek-podcast-512.png
cmake -S . -B build >/dev/null
cmake --build build --target make_app_icons
mkdir -p shell/app/icons
if [ -f "$artwork" ]; then
  build/shell/tools/make_app_icons shell/app/icons "$artwork"
else
  build/shell/tools/make_app_icons shell/app/icons
fi
