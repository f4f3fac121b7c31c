// Command permissions: which commands the pages of a window may call through the IPC bridge.
//
// Shell commands are named "plugin:<group>|<command>" and run only when the grant names them,
// the calling window's label matches the grant's window pattern and the page is the
// application's own content. Commands without that prefix are the application's own: its
// pages reach them without a grant; pages of any other origin reach nothing.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zshell {

// "*" stands for any run of characters ("/" included); every other character matches itself.
class WildcardPattern {
 public:
  explicit WildcardPattern(std::string text) : text_(std::move(text)) {}
  bool matches(std::string_view subject) const;
  const std::string &text() const { return text_; }

 private:
  std::string text_;
};

// The addresses the opener's open-URL command may open: one allow pattern must match the whole
// address and no deny pattern may.
struct UrlScope {
  std::vector<WildcardPattern> allow;
  std::vector<WildcardPattern> deny;
  bool admits(std::string_view url) const;
};

// The commands granted to the application's own content in the windows that `window_pattern`
// matches, with the opener's URL scope.
struct CommandGrant {
  WildcardPattern window_pattern{""};
  std::set<std::string, std::less<>> commands;
  UrlScope open_url_scope;
};

inline constexpr std::string_view shell_command_prefix = "plugin:";
inline constexpr std::string_view open_url_command = "plugin:opener|open_url";

// One command call as the IPC bridge receives it.
struct CommandCall {
  std::string_view command;
  std::string_view window_label;  // label of the calling web view's window
  bool local_origin = false;      // the page is the application's own content
  std::string_view url;           // the `url` argument of the open-URL command, else unused
};

// None when the call may go ahead; otherwise the error text the page's call is rejected with.
std::optional<std::string> check_command(const CommandGrant &grant, const CommandCall &call);

// The error text for a permitted command that no handler takes.
std::string command_not_found(std::string_view command);

}  // namespace zshell
