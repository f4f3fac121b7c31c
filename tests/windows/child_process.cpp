/*
 * Starts the running executable again with one argument, in a child process whose standard output
 * and standard error both go to one anonymous pipe. It reads the pipe until every write end is
 * closed, then waits for the child and collects its exit code and main thread id. Every handle is
 * owned by a Handle, so each is closed on every path out, including the throws.
 */
#include "child_process.h"

#include <memory>
#include <stdexcept>

namespace zorvek::test {

namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

std::wstring own_path() {
  std::wstring path(MAX_PATH, L'\0');
  // The return value is the number of characters written, so the resize cuts the unused part of
  // the buffer.
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return path;
}

std::string read_all(HANDLE pipe) {
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  return text;
}

}  // namespace

ChildOutcome run_self_as_child(std::string_view argument) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
  Handle reader(read_end);
  Handle writer(write_end);
  // Only the write end is passed on, so the child cannot hold the read end.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

  const std::wstring path = own_path();
  // The path is quoted so spaces in it stay one word. Each char becomes one wchar_t unchanged,
  // which gives the right text for ASCII arguments such as fatal_child_argument.
  std::wstring command_line = L"\"" + path + L"\" " + std::wstring(argument.begin(), argument.end());
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write into the command-line buffer, hence the non-const data() of a local
  // string.
  if (!CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &process)) {
    throw std::runtime_error("CreateProcessW failed");
  }
  const Handle process_handle(process.hProcess);
  const Handle thread_handle(process.hThread);
  writer.reset();  // the child holds the only write end now, so reading ends when it does

  ChildOutcome outcome;
  outcome.main_thread_id = process.dwThreadId;
  // Reading comes before waiting: a child that filled the pipe buffer would block on its write and
  // never end if the parent waited first.
  outcome.output = read_all(read_end);
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &outcome.exit_code);
  return outcome;
}

}  // namespace zorvek::test
