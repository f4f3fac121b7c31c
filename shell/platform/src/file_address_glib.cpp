/*
 * Turns a file: address into a local path. GLib splits the address, and it is accepted only when
 * it has no user, port, query or fragment and its host is empty, localhost or this machine's name.
 * The path is then unescaped and its dot segments resolved. Any other address yields no path.
 */
#include <glib.h>

#include <memory>
#include <vector>

#include "zshell/file_address.h"

namespace zshell {

namespace {

// Lets a unique_ptr release strings that GLib hands out with g_free.
struct GFree {
  void operator()(char *text) const { g_free(text); }
};
using OwnedText = std::unique_ptr<char, GFree>;

// The parts of a file address that name a file; the path still escaped.
struct FileAddressParts {
  OwnedText host;  // decoded; null when the address has no authority
  OwnedText path;
};

std::optional<FileAddressParts> split_file_address(const std::string &address) {
  char *user = nullptr, *host = nullptr, *path = nullptr, *query = nullptr, *fragment = nullptr;
  int port = -1;
  // The path is left escaped so that an escaped slash reaches g_uri_unescape_string, which refuses
  // it.
  if (!g_uri_split(address.c_str(), G_URI_FLAGS_ENCODED_PATH, nullptr, &user, &host, &port, &path, &query,
                   &fragment, nullptr))
    return std::nullopt;
  FileAddressParts parts{OwnedText(host), OwnedText(path)};
  // A port of -1 means the address gives none.
  const bool plain = user == nullptr && port == -1 && query == nullptr && fragment == nullptr;
  g_free(user);
  g_free(query);
  g_free(fragment);
  if (!plain) return std::nullopt;
  return parts;
}

bool names_this_machine(const char *host, std::string_view this_host) {
  // A missing or empty host, or "localhost" in any letter case, names this machine.
  if (host == nullptr || *host == '\0' || g_ascii_strcasecmp(host, "localhost") == 0) return true;
  // When this machine's name is unknown (empty), a named host never matches.
  return !this_host.empty() && g_ascii_strcasecmp(host, std::string(this_host).c_str()) == 0;
}

// The absolute `path` with its "." and ".." segments resolved; ".." at the root stays there.
std::string without_dot_segments(std::string_view path) {
  std::vector<std::string_view> segments;
  // Starts past the leading slash, since the caller has checked that the path is absolute.
  std::size_t start = 1;
  // The <= lets a trailing slash yield a final empty segment, so "/a/" stays "/a/".
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    const bool last = end == path.size();
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      // A trailing ".." keeps the trailing slash: for "/a/b/..", "b" is popped and an empty
      // segment is added, which gives "/a/".
      if (last) segments.emplace_back();
    } else if (segment == ".") {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string resolved;
  for (const std::string_view segment : segments) (resolved += '/') += segment;
  return resolved.empty() ? "/" : resolved;
}

}  // namespace

bool is_file_address(std::string_view address) {
  return address.size() >= 5 && g_ascii_strncasecmp(address.data(), "file:", 5) == 0;
}

std::optional<std::string> local_file_path(std::string_view address, std::string_view this_host) {
  // An embedded NUL would cut the C string handed to GLib, so such an address is refused.
  if (!is_file_address(address) || address.find('\0') != std::string_view::npos) return std::nullopt;
  const auto parts = split_file_address(std::string(address));
  // Only an absolute path is accepted, so "file:rel" yields nothing.
  if (!parts || !names_this_machine(parts->host.get(), this_host) || parts->path.get()[0] != '/')
    return std::nullopt;
  // With "/" listed as illegal, an escaped slash makes unescaping fail, and the address is
  // refused.
  const OwnedText path(g_uri_unescape_string(parts->path.get(), "/"));
  if (!path) return std::nullopt;
  return without_dot_segments(path.get());
}

}  // namespace zshell
