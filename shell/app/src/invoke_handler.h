// The program's invoke handler: the shell hands it every page command without the "plugin:"
// prefix, after its permission check, on the main thread.
#pragma once

#include <string_view>

#include "kv_fetch.h"
#include "zshell/invoke.h"
#include "zshell/runtime.h"

namespace zorvek {

inline constexpr std::string_view kv_fetch_command = "kv_fetch";

// Takes the command when its name is exactly "kv_fetch": moves the invoke out, starts the
// kv_fetch task on the global runtime, relaying to remote_base_url(), and returns true. For any
// other name it leaves the invoke untouched and returns false. Never blocks.
bool handle_invoke(zshell::Invoke &invoke);

// The same on a given runtime and route.
bool handle_invoke(zshell::Invoke &invoke, zshell::Runtime &runtime, const KvFetchRoute &route);

}  // namespace zorvek
