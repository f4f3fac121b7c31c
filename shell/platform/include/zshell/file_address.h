// Files named by "file:" addresses, as a drag from a file manager offers them (text/uri-list).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zshell {

// True when `address` has the scheme "file", in any case.
bool is_file_address(std::string_view address);

// The path of the file that `address` names on this machine: a file address without a host, or
// with "localhost" or `this_host` (this machine's name) in any case, and without user, port,
// query or fragment. Escapes are decoded, then the "." and ".." segments resolved. None for any
// other address, for another host, and for a path that is not absolute or whose escapes are
// malformed or stand for "/" or NUL.
std::optional<std::string> local_file_path(std::string_view address, std::string_view this_host);

}  // namespace zshell
