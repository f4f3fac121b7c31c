#!/usr/bin/env bash
# Cross-builds the Windows-only pieces with mingw-w64 into build/windows, checks the resources
# of the built executable from the file, and runs its tests under Wine (no display needed).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/windows

mkdir -p "$build"
{ cmake -S windows -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/windows/mingw-w64-x86_64.cmake" &&
  cmake --build "$build" --parallel "$(nproc)"; } >"$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }

status=0
tests/windows/check_resources.sh "$build/windows_tests.exe" shell/app/app.manifest || status=1

# A Wine of its own under the build folder: no display, no console noise, and no offer to
# install Wine's .NET or HTML engines (both are switched off).
export WINEPREFIX="$PWD/$build/wineprefix" WINEDEBUG=-all DISPLAY= WAYLAND_DISPLAY=
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout 300 "$wine" wineboot --init >"$build/wineboot.log" 2>&1 || { cat "$build/wineboot.log"; exit 1; }
fi
trap '"$wineserver" -k 2>/dev/null || true' EXIT

if timeout 300 "$wine" "$build/windows_tests.exe" --gtest_brief=1 >"$build/tests.log" 2>&1; then
  echo "windows tests under Wine: $(grep -o '[0-9]* tests\?' "$build/tests.log" | tail -1) passed"
else
  cat "$build/tests.log"
  echo "windows tests under Wine: FAILED"
  status=1
fi
exit $status
