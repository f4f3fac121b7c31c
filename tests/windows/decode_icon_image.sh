#!/usr/bin/env bash
# Writes one image of an .ico file as raw RGBA rows from top to bottom, decoded on Linux
# (icotool takes the image out, gdk-pixbuf decodes it): the reference for the Windows icon test.
# Usage: decode_icon_image.sh ICON.ico SIZE OUT.rgba
set -euo pipefail
ico=$1 size=$2 out=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# icotool's size filter misses PNG-compressed images, so every image is taken out and the one
# wanted is found by the name icotool gives it.
icotool --extract --output="$work" "$ico"
images=("$work"/*_"${size}x${size}"x32.png)
[ ${#images[@]} -eq 1 ] && [ -f "${images[0]}" ] || { echo "no single $size-pixel 32-bit image in $ico" >&2; exit 1; }
gdk-pixbuf-pixdata "${images[0]}" "$work/image.pixdata"

# A serialised pixdata is a header of six big-endian 32-bit words (magic "GdkP", length, type,
# row stride, width, height) followed by the rows; the type must be plain 8-bit RGBA.
printf -v hex '%08x' "$size" "$((size * 4))"
expected_type=01010002
header=$(head -c 24 "$work/image.pixdata" | od -An -tx1 -v | tr -d ' \n')
if [ "${header:0:8}" != 47646b50 ] || [ "${header:16:8}" != "$expected_type" ] ||
   [ "${header:24:8}" != "${hex:8:8}" ] || [ "${header:32:16}" != "${hex:0:8}${hex:0:8}" ]; then
  echo "unexpected pixdata header $header" >&2
  exit 1
fi
tail -c +25 "$work/image.pixdata" >"$out"
