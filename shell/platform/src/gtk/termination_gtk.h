// The end of the run: SIGTERM and SIGINT end the event loop as closing the windows does, and the
// web view's helper processes are let go and waited for, so that they end with the program and
// their sandbox folders are removed instead of being left behind.
#pragma once

#include "app_state.h"

namespace zshell::gtk {

void end_loop_on_termination_signals(AppState &app);

// After the event loop: closes the windows still open, releases the web context and runs the loop until the
// helper processes have ended and been collected (at most a few seconds), then removes their sandbox folders.
void end_helper_processes(AppState &app);

}  // namespace zshell::gtk
