/*
 * Formats the fatal report that the Linux and Windows fatal functions print before they end the
 * process.
 */
#include "fatal_report.h"

#include <cstdio>

namespace zshell::detail {

void write_fatal_report(std::string_view thread_name, unsigned long thread_id, std::string_view message,
                        const std::source_location &where, std::string_view backtrace_hint) noexcept {
  // The views need not be null-terminated, so each one is printed with %.*s and an int length.
  std::fprintf(stderr, "\nfatal error in thread '%.*s' (%lu) at %s:%u:%u:\n%.*s\n%.*s\n",
               static_cast<int>(thread_name.size()), thread_name.data(), thread_id, where.file_name(),
               static_cast<unsigned>(where.line()), static_cast<unsigned>(where.column()),
               static_cast<int>(message.size()), message.data(), static_cast<int>(backtrace_hint.size()),
               backtrace_hint.data());
  // The caller ends the process straight after this call, without exit handlers, so the text is
  // flushed here.
  std::fflush(stderr);
}

}  // namespace zshell::detail
