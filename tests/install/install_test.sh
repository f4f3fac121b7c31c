#!/usr/bin/env bash
# `cmake --install` of the build folder into a fresh prefix: the program, a valid desktop entry
# naming the product, its icon and its categories, and the icon in the hicolor theme at each size.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }

[ -x "$prefix/bin/zorvek-podcast" ] || fail "the program is not installed"

entry=$(find "$prefix/share/applications" -name '*.desktop')
[ "$(echo "$entry" | wc -l)" = 1 ] || fail "expected one desktop entry, found: $entry"
desktop-file-validate "$entry" || fail "desktop-file-validate refuses $entry"
value() { sed -n "s/^$1=//p" "$entry"; }
[ "$(value Name)" = "Zorvek Podcast" ] || fail "Name is '$(value Name)'"
[ "$(value Categories)" = "AudioVideo;Audio;" ] || fail "Categories is '$(value Categories)'"
[ "$(value Exec)" = "zorvek-podcast" ] || fail "Exec is '$(value Exec)'"
icon=$(value Icon)
[ "$(basename "$entry" .desktop)" = "$icon" ] || fail "the entry is not named after its icon '$icon'"

# Width and height from the PNG header, at bytes 16 to 23.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'; }
for size in 16 24 32 48 64 128 256 512; do
  file="$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png"
  [ -f "$file" ] || fail "no ${size}px icon"
  [ "$(png_size "$file")" = "${size}x${size}" ] || fail "the ${size}px icon is $(png_size "$file")"
done
echo "installed: program, desktop entry, icons"
