// The window "main": the application's only window, made by the setup hook.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zshell/app.h"

namespace zorvek {

inline constexpr char start_page[] = "index.html";

// The setup hook: opens the window "main" on the start page with the desktop script and the
// navigation policy; the window builder's error text when the window cannot be made.
std::optional<std::string> setup_main_window(zshell::App &app);

// The same with another desktop script text (the window tests point it at a local service).
std::optional<std::string> open_main_window(zshell::App &app, std::string_view script);

}  // namespace zorvek
