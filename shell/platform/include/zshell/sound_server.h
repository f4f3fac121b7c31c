// Where the system's sound server takes local connections, found the way its client library finds
// it, and what of it the web view's sandboxed processes are given so that they find the way there.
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
// network servers, or nothing names a place; relative paths name none. The path is as written, less
// its empty and "." parts ("//", "/./", a trailing "/"), which name no other place.
std::optional<std::string> sound_server_socket(const SoundServerEnvironment &environment);

// What the web view's sandbox is given of the sound server. A path given is bound into the sandbox
// when a web process starts: a folder shows the sockets made in it later, a socket given alone only
// the one that was there then.
struct SoundServerAccess {
  // The server's own folder ("pulse" in the user's runtime folder, or `pulse_runtime_path`) when the
  // socket is in it, else the socket alone; as written, so that the client's path leads there.
  std::string path;
  // In the server's own folder: the socket's name, watched for so that a server that restarts or
  // comes up after the program is found. None for a socket given alone.
  std::optional<std::string> watched_name;
  // The folder is "pulse" in the user's runtime folder, which the server makes only when it first
  // runs: it is made here when missing, so that it is there when the web processes start.
  bool make_folder = false;

  bool operator==(const SoundServerAccess &) const = default;
};

// None when there is no local socket (sound_server_socket).
std::optional<SoundServerAccess> sound_server_access(const SoundServerEnvironment &environment);

// The absolute `path` as the file system reads it: symbolic links, "." and ".." resolved as far as
// the path exists, the rest taken lexically. Every spelling of one place gives the same text.
std::string resolved_path(const std::string &path);

}  // namespace zshell
