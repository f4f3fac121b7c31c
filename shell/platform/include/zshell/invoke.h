// One call of a command by a page script, as the IPC bridge hands it to the program.
//
// An Invoke carries the command's name, its arguments (a JSON value, normally an object of
// named arguments, or a raw byte payload), the label of the calling window, the origin of the
// calling page, and the Resolver that settles the page's pending promise.
//
// The Resolver settles exactly once: the first resolve or reject reaches the page, every later
// one is ignored. A Resolver destroyed without having settled rejects with
// `unanswered_command_text`, so no page promise is left waiting. Settling may happen on any
// thread; the sink runs on the settling thread and must hand the answer to the page's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zshell {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// The arguments of a command: a JSON value or a raw byte payload.
using InvokePayload = std::variant<Json, Bytes>;

struct InvokeMessage {
  std::string command;
  InvokePayload payload;
  std::string window_label;
  std::string origin;
};

// What reaches the page: a resolution with the JSON text of the answer, or a rejection with the
// JSON text of the reason.
struct Settlement {
  bool resolved = false;
  std::string json;
};

// Rejection reason of a command whose resolver was dropped without an answer.
inline constexpr std::string_view unanswered_command_text = "command ended without an answer";

class Resolver {
 public:
  using Sink = std::function<void(Settlement)>;

  Resolver() = default;
  explicit Resolver(Sink sink);
  Resolver(Resolver &&other) noexcept;
  Resolver &operator=(Resolver &&other) noexcept;
  Resolver(const Resolver &) = delete;
  Resolver &operator=(const Resolver &) = delete;
  ~Resolver();

  // Resolves with an answer already written as JSON text; the page receives the parsed value.
  void resolve_json(std::string json_text);
  void resolve(const Json &value);
  // Rejects with a JSON value as the reason; this program's own errors are JSON strings.
  void reject(const Json &reason);

  // True once settled, and for a resolver that never had a sink (empty or moved from).
  bool settled() const { return !sink_; }

 private:
  void settle(bool resolved, std::string json);

  Sink sink_;
};

struct Invoke {
  InvokeMessage message;
  Resolver resolver;
};

}  // namespace zshell
