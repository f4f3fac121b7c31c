#include "zshell/sound_server.h"

#include <filesystem>
#include <sstream>
#include <string_view>
#include <system_error>

namespace zshell {

namespace {

constexpr std::string_view unix_prefix = "unix:";
constexpr char socket_name[] = "native";

// The absolute `path` without its empty and "." parts; none for a relative path or "/" itself.
std::optional<std::string> tidy(std::string_view path) {
  if (!path.starts_with('/')) return std::nullopt;
  std::string out;
  std::istringstream parts{std::string(path)};
  for (std::string part; std::getline(parts, part, '/');)
    if (!part.empty() && part != ".") out += '/' + part;
  if (out.empty()) return std::nullopt;
  return out;
}

// The socket path of one entry of the server list, or none for a network server.
std::optional<std::string> local_path(std::string_view entry) {
  if (entry.starts_with('{')) {
    const auto end = entry.find('}');
    if (end == std::string_view::npos) return std::nullopt;
    entry.remove_prefix(end + 1);
  }
  if (entry.starts_with(unix_prefix)) entry.remove_prefix(unix_prefix.size());
  return tidy(entry);
}

// The folder in which the server makes its socket when the server list does not name one.
std::optional<std::string> own_folder(const SoundServerEnvironment &environment) {
  if (!environment.pulse_runtime_path.empty()) return tidy(environment.pulse_runtime_path);
  if (!environment.user_runtime_dir.empty()) return tidy(environment.user_runtime_dir + "/pulse");
  return std::nullopt;
}

}  // namespace

std::optional<std::string> sound_server_socket(const SoundServerEnvironment &environment) {
  if (!environment.pulse_server.empty()) {
    std::istringstream entries(environment.pulse_server);
    for (std::string entry; entries >> entry;)
      if (auto path = local_path(entry)) return path;
    return std::nullopt;
  }
  if (const auto folder = own_folder(environment)) return *folder + '/' + socket_name;
  return std::nullopt;
}

std::optional<SoundServerAccess> sound_server_access(const SoundServerEnvironment &environment) {
  const auto socket = sound_server_socket(environment);
  if (!socket) return std::nullopt;
  const auto slash = socket->rfind('/');
  const std::string folder = slash == 0 ? "/" : socket->substr(0, slash);
  const auto own = own_folder(environment);
  if (own && resolved_path(folder) == resolved_path(*own))
    return SoundServerAccess{folder, socket->substr(slash + 1), environment.pulse_runtime_path.empty()};
  return SoundServerAccess{*socket, std::nullopt, false};
}

std::string resolved_path(const std::string &path) {
  const std::string written = tidy(path).value_or(path);
  std::error_code error;
  std::string resolved = std::filesystem::weakly_canonical(written, error).string();
  if (error) return written;
  // A path that ends in ".." past its existing part comes back as a folder, with a "/" after it.
  while (resolved.size() > 1 && resolved.ends_with('/')) resolved.pop_back();
  return resolved;
}

}  // namespace zshell
