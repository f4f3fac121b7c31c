#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "fatal_report.h"
#include "zshell/fatal.h"

namespace zshell {

namespace {

// The name given by set_current_thread_name, kept for the fatal report: the main thread's name
// never reaches the system (see below). A fixed buffer, so that naming does not allocate.
constexpr size_t max_thread_name_bytes = 15;
thread_local char thread_name[max_thread_name_bytes + 1] = {};

unsigned long current_thread_id() { return static_cast<unsigned long>(syscall(SYS_gettid)); }

// On Linux the main thread's name is the process's name (what ps, top and pgrep show), so the
// main thread keeps the executable's name.
bool is_main_thread() { return current_thread_id() == static_cast<unsigned long>(getpid()); }

std::string current_thread_name() {
  if (thread_name[0] != '\0') return thread_name;
  char name[max_thread_name_bytes + 1] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') return "<unnamed>";
  return name;
}

}  // namespace

void fatal(std::string_view message, std::source_location where) noexcept {
  detail::write_fatal_report(
      current_thread_name(), current_thread_id(), message, where,
      "note: run the program under gdb and type 'bt' after the abort to see a backtrace");
  std::abort();
}

bool set_current_thread_name(std::string_view name) noexcept {
  const size_t length = std::min(name.size(), max_thread_name_bytes);
  std::copy_n(name.data(), length, thread_name);
  thread_name[length] = '\0';
  return is_main_thread() || pthread_setname_np(pthread_self(), thread_name) == 0;
}

}  // namespace zshell
