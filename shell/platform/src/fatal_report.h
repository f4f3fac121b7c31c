// The text of a fatal report, shared by every platform's fatal ending.
#pragma once

#include <source_location>
#include <string_view>

namespace zshell::detail {

// Writes the report to standard error and flushes it: an empty line; the thread's name, its system
// id and the source position; the message line; the platform's hint on getting a backtrace.
void write_fatal_report(std::string_view thread_name, unsigned long thread_id, std::string_view message,
                        const std::source_location &where, std::string_view backtrace_hint) noexcept;

}  // namespace zshell::detail
