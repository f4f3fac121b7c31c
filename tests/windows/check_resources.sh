#!/usr/bin/env bash
# Checks the resources of a built Windows executable from the file itself: the version strings,
# the icon group 32512 with its six PNG-compressed images, and the application manifest.
# Usage: check_resources.sh PROGRAM.exe APP.manifest
set -uo pipefail
exe=$1 manifest_source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0

check() {
  local what=$1
  shift
  if "$@" >/dev/null 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "resource check failed: $what" >&2
  fi
}

wrestool --list "$exe" >"$work/list"
# Every resource is in United States English (language 1033).
check "all resources in language 1033" bash -c "! grep -v -- '--language=1033 ' '$work/list'"
check "one icon group, 32512" test "$(grep -c -- '--type=14 ' "$work/list")" = 1 -a \
  "$(grep -c -- '--type=14 --name=32512 ' "$work/list")" = 1
check "six icon images" test "$(grep -c -- '--type=3 ' "$work/list")" = 6

wrestool --extract --type=14 --name=32512 "$exe" >"$work/group.ico"
icotool --list "$work/group.ico" >"$work/images"
check "icon sizes 16 24 32 48 64 256" test \
  "$(sed -n 's/.*--width=\([0-9]*\) --height=\1 .*/\1/p' "$work/images" | sort -n | tr '\n' ' ')" = "16 24 32 48 64 256 "
check "icon images of 32 bits" test "$(grep -c -- '--bit-depth=32 ' "$work/images")" = 6

# Each image is a PNG with 8-bit RGBA samples: the signature, then IHDR with depth 8 and colour type 6.
png_rgba_header=89504e470d0a1a0a0000000d49484452
for name in $(sed -n 's/^--type=3 --name=\([0-9]*\) .*/\1/p' "$work/list"); do
  wrestool --extract --raw --type=3 --name="$name" "$exe" >"$work/image"
  header=$(head -c 26 "$work/image" | od -An -tx1 -v | tr -d ' \n')
  check "icon image $name is an 8-bit RGBA PNG" test "${header:0:32}${header:48:4}" = "${png_rgba_header}0806"
done

wrestool --extract --raw --type=16 --name=1 "$exe" | tr -d '\0' >"$work/version"
for entry in "000004b0" "CompanyNameKELMORA WORKS" "FileDescriptionZorvek Podcast" "FileVersion1.0.0" \
  "LegalCopyright" "ProductNameZorvek Podcast" "ProductVersion1.0.0" "Translation"; do
  check "version resource holds $entry" grep -a -q -F "$entry" "$work/version"
done

wrestool --extract --raw --type=24 --name=1 "$exe" >"$work/manifest"
check "manifest is app.manifest" cmp "$work/manifest" "$manifest_source"
check "manifest has one dependency" test "$(grep -c '<dependentAssembly>' "$work/manifest")" = 1
for attribute in 'name="Microsoft.Windows.Common-Controls"' 'version="6.0.0.0"' 'type="win32"' \
  'processorArchitecture="\*"' 'language="\*"' 'publicKeyToken="6595b64144ccf1df"'; do
  check "manifest names $attribute" grep -q "$attribute" "$work/manifest"
done
check "manifest declares nothing else" bash -c \
  "! grep -E -q 'trustInfo|requestedExecutionLevel|dpiAware|compatibility|supportedOS|windowsSettings' '$work/manifest'"

echo "resource checks: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
