// Reading the named arguments of a command.
//
// Every failure is an argument-error text of one form:
//   invalid args '<key>' for command '<command>': <reason>
// where the reason is one of
//   command <command> missing required key <key>
//   invalid type: <what was found>, expected <what was expected>
//   command <command> expected a value for key <key> but the IPC call used a bytes payload
// Keys are matched by exact name; a payload that is JSON but not an object has no keys.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "zshell/invoke.h"
#include "zshell/result.h"

namespace zshell {

using StringMap = std::map<std::string, std::string>;

class ArgReader {
 public:
  // The message must outlive the reader.
  explicit ArgReader(const InvokeMessage &message);

  // A string that must be present and not null.
  Result<std::string> required_string(std::string_view key) const;
  // A string, or nothing when the key is absent or null.
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  // An object whose every value is a string, or nothing when the key is absent or null.
  Result<std::optional<StringMap>> optional_string_map(std::string_view key) const;

 private:
  // The argument's JSON value, nullptr when absent, or the failure of a bytes payload.
  Result<const Json *> lookup(std::string_view key) const;
  Failure failure(std::string_view key, std::string_view reason) const;

  const InvokeMessage &message_;
};

// The JSON reader's type error: "invalid type: <found>, expected <expected>".
std::string invalid_type_text(const Json &found, std::string_view expected);

}  // namespace zshell
