// Program start-up: assembles the application on the shell and runs it.
#pragma once

#include "zshell/app.h"

namespace zorvek {

// Builds the application with the opener, the invoke handler and the setup hook, makes the
// configuration on a thread of its own, and runs the event loop for the rest of the process's
// life. A failure to build ends the process with the start-failure report.
[[noreturn]] void run_app();

// The same with the pieces a test harness replaces.
[[noreturn]] void run_app_with(zshell::OpenerPlugin opener, zshell::InvokeHandler handler,
                               zshell::SetupHook setup);

}  // namespace zorvek
