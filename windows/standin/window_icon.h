// Stand-in until the real header lands from the core branch.
#pragma once
#include <optional>
#include "zshell/app_settings.h"
namespace zorvek {
std::optional<zshell::WindowIcon> load_window_icon();
}  // namespace zorvek
