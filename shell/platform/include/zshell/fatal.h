// Fatal report: one report on standard error, then the process ends at once.
//
// The report is an empty line; a line naming the thread ("main" for the main thread),
// its system thread id and the source position; the message line; and a hint on how to
// get a backtrace. The process then ends without unwinding, clean-up or exit handlers.
#pragma once

#include <source_location>
#include <string_view>

namespace zshell {

[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current()) noexcept;

// Names the calling thread for the system and for fatal reports (at most 15 bytes on Linux, 63 on
// Windows). Returns false when the system refused the name; where the system has no thread names,
// the name serves the fatal reports alone and the call succeeds.
bool set_current_thread_name(std::string_view name) noexcept;

}  // namespace zshell
