// The shell's own page commands ("plugin:<group>|<command>").
#pragma once

#include "zshell/app.h"

namespace zshell {

// Runs a permitted shell command; false when the shell has no handler for it.
bool run_shell_command(const App &app, Invoke &invoke);

// Sets the icon that every window shows unless it has its own.
void set_default_window_icon(const WindowIcon &icon);

}  // namespace zshell
