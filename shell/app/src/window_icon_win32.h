// The Windows steps behind load_window_icon, with their failures, open to the Windows tests.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <variant>

#include "window_icon.h"

namespace zorvek::win32 {

// The icon group of the program's default window icon.
inline constexpr WORD window_icon_resource = 32512;

// Why an icon could not be read: an HRESULT, and a text where the code alone does not say it.
struct WindowIconError {
  std::int32_t code = 0;
  std::string text;
};
using WindowIconResult = std::variant<zshell::WindowIcon, WindowIconError>;

// The executable's icon group 32512 at the system icon size (32 × 32 where the system states none).
WindowIconResult read_window_icon();

// Loads icon group `resource` of `module` at cx × cy (the system picks the fitting image and
// scales it) and reads its pixels.
WindowIconResult load_icon_resource(HMODULE module, WORD resource, int cx, int cy);

// Reads the pixels of `icon`, made at cx × cy, as top-down RGBA. Destroys `icon` in every case.
WindowIconResult read_icon_pixels(HICON icon, int cx, int cy);

}  // namespace zorvek::win32
