// The Windows forms of thread naming and of the fatal report's ending.
#include "zshell/fatal.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "child_process.h"

namespace zorvek::test {

void run_fatal_child() {
  // The name makes the report name the thread 'main', which the fatal report test expects.
  zshell::set_current_thread_name("main");
  zshell::fatal(fatal_child_message);
}

namespace {

using GetThreadDescriptionFn = HRESULT(WINAPI *)(HANDLE, PWSTR *);

// The calling thread's description as the system reports it.
std::wstring current_thread_description() {
  // Looked up at run time. A missing function or a failed call returns a marker string, so the
  // test fails with a readable value instead of crashing.
  const auto get_description = reinterpret_cast<GetThreadDescriptionFn>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription"));
  if (get_description == nullptr) return L"<GetThreadDescription missing>";
  PWSTR description = nullptr;
  if (FAILED(get_description(GetCurrentThread(), &description))) return L"<GetThreadDescription failed>";
  std::wstring text(description);
  // The system allocates the description, and the caller frees it with LocalFree.
  LocalFree(description);
  return text;
}

TEST(ThreadName, ReadsBackAsTheThreadDescription) {
  struct Case {
    std::string name;
    std::wstring description;
  };
  const Case cases[] = {
      {"main", L"main"},
      {"Zähler", L"Z\u00e4hler"},
  };
  for (const auto &[name, description] : cases) {
    bool named = false;
    std::wstring read_back;
    // Each name is set on a fresh thread, so the test runner's own thread keeps its name.
    std::thread([&] {
      named = zshell::set_current_thread_name(name);
      read_back = current_thread_description();
    }).join();
    EXPECT_TRUE(named) << name;
    EXPECT_EQ(read_back, description) << name;
  }
}

// The report's lines as written, without the carriage returns of the text-mode stream.
std::string without_carriage_returns(std::string text) {
  std::erase(text, '\r');
  return text;
}

TEST(FatalReport, EndsTheProcessWithAFastFailAfterTheReport) {
  ChildOutcome child = run_self_as_child(fatal_child_argument);
  child.output = without_carriage_returns(child.output);

  // The exit code the test expects a fast fail to leave; the hex output shows any other code in
  // readable form.
  EXPECT_EQ(child.exit_code, 0xC0000409u) << std::hex << child.exit_code;
  const std::string expected_head =
      "\nfatal error in thread 'main' (" + std::to_string(child.main_thread_id) + ") at ";
  // rfind from position 0 returns 0 only when the output starts with the head, so this checks a
  // prefix.
  EXPECT_EQ(child.output.rfind(expected_head, 0), 0u) << child.output;
  // The report's location must be that of the fatal call in run_fatal_child, in this file.
  EXPECT_NE(child.output.find("fatal_test.cpp:"), std::string::npos) << child.output;
  EXPECT_NE(child.output.find("\n" + std::string(fatal_child_message) + "\nnote: "), std::string::npos)
      << child.output;
}

}  // namespace

}  // namespace zorvek::test
