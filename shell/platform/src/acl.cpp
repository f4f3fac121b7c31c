/*
 * Decides whether a call from the web view may run. A call not from the local origin is always
 * refused, and a command without the shell's prefix passes unchecked. A shell command needs a
 * grant that lists it and whose window pattern matches the calling window; the open-url command
 * also needs its address admitted by the grant's URL scope. Glob patterns with "*" back both
 * checks.
 */
#include "zshell/acl.h"

#include <algorithm>

namespace zshell {

namespace {

std::string not_allowed_by_acl(std::string_view command) {
  return std::string("Command ").append(command).append(" not allowed by ACL");
}

std::string not_allowed_to_open(std::string_view url) {
  return std::string("Not allowed to open url ").append(url);
}

}  // namespace

// Greedy matching: the last "*" seen first takes nothing and takes one character more whenever
// the rest of the pattern fails.
bool WildcardPattern::matches(std::string_view subject) const {
  // p and s walk pattern and subject; star holds the last "*" and star_subject where its match
  // ends, so a mismatch retries with one more character taken by the star. E.g. "a*c" against
  // "abbc": the star takes "", then "b", then "bb", and then "c" matches.
  std::size_t p = 0, s = 0;
  std::size_t star = std::string::npos, star_subject = 0;
  while (s < subject.size()) {
    if (p < text_.size() && text_[p] == '*') {
      star = p++;
      star_subject = s;
    } else if (p < text_.size() && text_[p] == subject[s]) {
      ++p;
      ++s;
    } else if (star != std::string::npos) {
      p = star + 1;
      s = ++star_subject;
    } else {
      return false;
    }
  }
  while (p < text_.size() && text_[p] == '*') ++p;
  return p == text_.size();
}

bool UrlScope::admits(std::string_view url) const {
  const auto matches_url = [&](const WildcardPattern &pattern) { return pattern.matches(url); };
  // A URL must match at least one allow pattern and no deny pattern, so an empty allow list admits
  // nothing.
  return std::any_of(allow.begin(), allow.end(), matches_url) &&
         std::none_of(deny.begin(), deny.end(), matches_url);
}

std::optional<std::string> check_command(const CommandGrant &grant, const CommandCall &call) {
  if (!call.local_origin) return not_allowed_by_acl(call.command);
  if (!call.command.starts_with(shell_command_prefix)) return std::nullopt;
  if (!grant.commands.contains(call.command) || !grant.window_pattern.matches(call.window_label))
    return not_allowed_by_acl(call.command);
  if (call.command == open_url_command && !grant.open_url_scope.admits(call.url))
    return not_allowed_to_open(call.url);
  return std::nullopt;
}

std::string command_not_found(std::string_view command) {
  return std::string("Command ").append(command).append(" not found");
}

}  // namespace zshell
