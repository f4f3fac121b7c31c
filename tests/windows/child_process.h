// The test executable started again as a child process, for the behaviour that ends a process.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace zorvek::test {

// The argument that makes the test executable name its main thread and end in a fatal report.
inline constexpr std::string_view fatal_child_argument = "--fatal-child";
inline constexpr std::string_view fatal_child_message =
    "Zorvek App konnte nicht gestartet werden: test failure";

[[noreturn]] void run_fatal_child();

struct ChildOutcome {
  DWORD exit_code = 0;       // as GetExitCodeProcess reports it
  DWORD main_thread_id = 0;  // the id of the child's main thread
  std::string output;        // standard output and standard error together
};

// Starts this executable with `argument`, collects its output and waits for it to end.
ChildOutcome run_self_as_child(std::string_view argument);

}  // namespace zorvek::test
