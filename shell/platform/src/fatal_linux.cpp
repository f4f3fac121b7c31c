#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fatal_report.h"
#include "zshell/fatal.h"

namespace zshell {

namespace {

std::string current_thread_name() {
  char name[16] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') return "<unnamed>";
  return name;
}

}  // namespace

void fatal(std::string_view message, std::source_location where) noexcept {
  const auto tid = static_cast<unsigned long>(syscall(SYS_gettid));
  detail::write_fatal_report(
      current_thread_name(), tid, message, where,
      "note: run the program under gdb and type 'bt' after the abort to see a backtrace");
  std::abort();
}

bool set_current_thread_name(std::string_view name) noexcept {
  const std::string truncated(name.substr(0, 15));
  return pthread_setname_np(pthread_self(), truncated.c_str()) == 0;
}

}  // namespace zshell
