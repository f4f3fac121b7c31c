// Addresses as the web-view layer parses them before the navigation policy sees them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zshell {

struct Url {
  std::string scheme;               // lower case
  std::optional<std::string> host;  // lower case, IPv6 without brackets; none when absent or empty
  std::string text;                 // the whole address as normalised
};

// Parses an absolute address as the web view reads it (a "%" that starts no escape is kept) and
// normalises it: scheme and host in lower case, a default port dropped, dot segments of the path
// resolved. None when `text` is not an absolute address or its normalised form cannot be written
// as one (a path starting with "//" without a host).
std::optional<Url> parse_url(std::string_view text);

}  // namespace zshell
