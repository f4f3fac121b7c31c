#include <windows.h>

#include <algorithm>

#include "fatal_report.h"
#include "zshell/fatal.h"

namespace zshell {

namespace {

// The name given by set_current_thread_name, kept for the fatal report also where the system has
// no thread descriptions. A fixed buffer, so that neither naming nor reporting allocates.
constexpr size_t max_thread_name_bytes = 63;
thread_local char thread_name[max_thread_name_bytes + 1] = {};

using SetThreadDescriptionFn = HRESULT(WINAPI *)(HANDLE, PCWSTR);

// Ends the process at once with a fast fail: the system reports STATUS_STACK_BUFFER_OVERRUN
// (0xC0000409) without running exception handlers, unwinding or exit handlers.
[[noreturn]] void fast_fail(unsigned int code) noexcept {
#if defined(_MSC_VER)
  __fastfail(code);
#else
  // The fast-fail trap as the compiler intrinsic emits it: interrupt 0x29 with the code in ECX.
  __asm__ volatile("int $0x29" : : "c"(code) : "memory");
  __builtin_unreachable();
#endif
}

// SetThreadDescription exists from Windows 10 1607 on, so it is looked up at run time.
SetThreadDescriptionFn find_set_thread_description() noexcept {
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  if (kernel32 == nullptr) return nullptr;
  return reinterpret_cast<SetThreadDescriptionFn>(GetProcAddress(kernel32, "SetThreadDescription"));
}

}  // namespace

void fatal(std::string_view message, std::source_location where) noexcept {
  const std::string_view name = thread_name[0] != '\0' ? thread_name : "<unnamed>";
  detail::write_fatal_report(
      name, GetCurrentThreadId(), message, where,
      "note: attach a debugger or collect a crash dump of the process to see a backtrace");
  fast_fail(FAST_FAIL_FATAL_APP_EXIT);
}

bool set_current_thread_name(std::string_view name) noexcept {
  const size_t length = std::min(name.size(), max_thread_name_bytes);
  std::copy_n(name.data(), length, thread_name);
  thread_name[length] = '\0';

  const auto set_description = find_set_thread_description();
  if (set_description == nullptr) return true;
  wchar_t wide[max_thread_name_bytes + 1] = {};
  const int wide_length =
      MultiByteToWideChar(CP_UTF8, 0, thread_name, static_cast<int>(length), wide, max_thread_name_bytes);
  if (wide_length == 0 && length != 0) return false;
  // Any success code counts: not every system answers S_OK.
  return SUCCEEDED(set_description(GetCurrentThread(), wide));
}

}  // namespace zshell
