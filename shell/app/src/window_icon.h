// The default window icon, made from the icon set compiled into the executable (icons/icon.ico).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "zshell/app_settings.h"

namespace zorvek {

// The compiled-in icon at its largest size, 256 × 256 pixels: Linux states no system icon size, and
// the shell hands the window manager a list of sizes made from it. None when it cannot be made.
std::optional<zshell::WindowIcon> load_window_icon();

// The image of the icon set `ico` that fits `width` × `height` best (the smallest that covers the
// size, else the largest), scaled to that size and decoded to RGBA; a size of 0 or less counts as
// 32. Only PNG-compressed images are read. None on any failure.
std::optional<zshell::WindowIcon> decode_window_icon(std::span<const std::uint8_t> ico, int width,
                                                     int height);

// The bytes of icons/icon.ico (generated at build time).
std::span<const std::uint8_t> window_icon_file();

}  // namespace zorvek
