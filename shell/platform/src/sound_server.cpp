#include "zshell/sound_server.h"

#include <sstream>
#include <string_view>

namespace zshell {

namespace {

constexpr std::string_view unix_prefix = "unix:";
constexpr char socket_name[] = "/native";

// The socket path of one entry of the server list, or none for a network server.
std::optional<std::string> local_path(std::string_view entry) {
  if (entry.starts_with('{')) {
    const auto end = entry.find('}');
    if (end == std::string_view::npos) return std::nullopt;
    entry.remove_prefix(end + 1);
  }
  if (entry.starts_with(unix_prefix)) entry.remove_prefix(unix_prefix.size());
  if (!entry.starts_with('/')) return std::nullopt;
  return std::string(entry);
}

std::optional<std::string> socket_in(const std::string &folder) {
  if (!folder.starts_with('/')) return std::nullopt;
  return folder + socket_name;
}

}  // namespace

std::optional<std::string> sound_server_socket(const SoundServerEnvironment &environment) {
  if (!environment.pulse_server.empty()) {
    std::istringstream entries(environment.pulse_server);
    for (std::string entry; entries >> entry;)
      if (auto path = local_path(entry)) return path;
    return std::nullopt;
  }
  if (!environment.pulse_runtime_path.empty()) return socket_in(environment.pulse_runtime_path);
  if (!environment.user_runtime_dir.empty()) return socket_in(environment.user_runtime_dir + "/pulse");
  return std::nullopt;
}

}  // namespace zshell
