/*
 * Names the main thread, then hands control to run_app.
 */
#include "start_up.h"
#include "zshell/fatal.h"

int main() {
  zshell::set_current_thread_name("main");
  zorvek::run_app();
}
