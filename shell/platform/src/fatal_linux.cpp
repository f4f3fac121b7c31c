#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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
  const auto tid = static_cast<long>(syscall(SYS_gettid));
  std::fprintf(stderr, "\nfatal error in thread '%s' (%ld) at %s:%u:%u:\n%.*s\n",
               current_thread_name().c_str(), tid, where.file_name(), static_cast<unsigned>(where.line()),
               static_cast<unsigned>(where.column()), static_cast<int>(message.size()), message.data());
  std::fputs("note: run the program under gdb and type 'bt' after the abort to see a backtrace\n", stderr);
  std::fflush(stderr);
  std::abort();
}

void set_current_thread_name(std::string_view name) noexcept {
  const std::string truncated(name.substr(0, 15));
  pthread_setname_np(pthread_self(), truncated.c_str());
}

}  // namespace zshell
