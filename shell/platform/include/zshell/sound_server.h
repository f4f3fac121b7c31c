// Where the system's sound server takes local connections, found the way its client library finds
// it, so that the web view's sandboxed processes can be given the way there.
#pragma once

#include <optional>
#include <string>

namespace zshell {

// The environment values that name the sound server's place; empty when unset.
struct SoundServerEnvironment {
  std::string pulse_server;        // PULSE_SERVER: a list of servers, the first that answers is used
  std::string pulse_runtime_path;  // PULSE_RUNTIME_PATH: the folder of the server's socket
  std::string user_runtime_dir;    // XDG_RUNTIME_DIR: holds "pulse", the folder of the socket
};

// The path of the sound server's local socket: the first local entry of `pulse_server` (written
// "unix:/path" or "/path", either after an optional "{machine id}"), else "native" in
// `pulse_runtime_path`, else in "pulse" of `user_runtime_dir`. None when the server list names only
// network servers, or nothing names a place; relative paths name none.
std::optional<std::string> sound_server_socket(const SoundServerEnvironment &environment);

}  // namespace zshell
