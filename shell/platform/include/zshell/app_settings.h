// The application's compiled-in configuration, which the shell takes when it builds the
// application and keeps, unchanged, until the process ends.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zshell/acl.h"
#include "zshell/content.h"
#include "zshell/semver.h"

namespace zshell {

// The name and version the running application shows and reports.
struct AppIdentity {
  std::string name;  // also the title of the main window
  SemanticVersion version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

// The default window icon: `width` · `height` pixels, rows from top to bottom, each pixel as
// red, green, blue, alpha (8 bits each; alpha 255 opaque).
struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// The sizes in pixels at which desktops show an application's icon (window lists, task bars,
// menus); the window's icon list and the installed theme icons come at these sizes.
inline constexpr std::array<int, 7> desktop_icon_sizes = {16, 24, 32, 48, 64, 128, 256};

struct AppSettings {
  std::string product_name;
  std::string version;
  std::string identifier;  // reverse-domain name; names the web view's data folder
  AppIdentity identity;
  std::optional<WindowIcon> window_icon;  // for every window built without an icon of its own
  CommandGrant main_window_grant;
  ContentTable content;
  // Build time only: the content folder and the package's icon files, relative to the native
  // project's folder.
  std::filesystem::path front_end_folder;
  std::vector<std::filesystem::path> bundle_icons;
};

}  // namespace zshell
