/*
 * Opens the main window on the start page, maximized, with the given script injected and every
 * navigation checked by allow_navigation. setup_main_window passes desktop_script() as that
 * script.
 */
#include "main_window.h"

#include "config.h"
#include "desktop_script.h"
#include "navigation.h"
#include "zshell/window.h"

namespace zorvek {

namespace {

constexpr zshell::LogicalSize main_window_size{1440.0, 900.0};
constexpr zshell::LogicalSize main_window_min_size{960.0, 600.0};
constexpr zshell::Rgba window_background{0x1C, 0x1C, 0x1E, 0xFF};

}  // namespace

std::optional<std::string> open_main_window(zshell::App &app, std::string_view script) {
  const std::string name = app.identity().name;
  // The navigation callback captures this clone by value, instead of referring to the caller's
  // app.
  zshell::App handle = app.clone();
  auto built = zshell::WindowBuilder(app, main_window_label, start_page)
                   .title(name)
                   .inner_size(main_window_size.width, main_window_size.height)
                   .min_inner_size(main_window_min_size.width, main_window_min_size.height)
                   .maximized(true)
                   .background_color(window_background)
                   .disable_drag_drop_handler()
                   .initialization_script(std::string(script), true)
                   .on_navigation([handle](const std::string &address) {
                     return allow_navigation(handle.opener(), address);
                   })
                   .build();
  // The builder's result holds a string only when building failed; that text is returned. nullopt
  // means the window was built.
  if (const auto *error = std::get_if<std::string>(&built)) return *error;
  return std::nullopt;
}

std::optional<std::string> setup_main_window(zshell::App &app) {
  return open_main_window(app, desktop_script());
}

}  // namespace zorvek
