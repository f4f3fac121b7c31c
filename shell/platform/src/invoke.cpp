/*
 * Resolver passes a single settlement, resolved or rejected JSON text, to its sink, at most once.
 * A moved-from resolver has no sink. One that is destroyed or assigned over before settling
 * rejects with the unanswered-command text.
 */
#include "zshell/invoke.h"

#include <utility>

namespace zshell {

Resolver::Resolver(Sink sink) : sink_(std::move(sink)) {}

Resolver::Resolver(Resolver &&other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}

Resolver &Resolver::operator=(Resolver &&other) noexcept {
  if (this != &other) {
    // The command this resolver still holds is answered as rejected before the other's sink
    // replaces it.
    reject(Json(unanswered_command_text));
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

Resolver::~Resolver() { reject(Json(unanswered_command_text)); }

void Resolver::resolve_json(std::string json_text) { settle(true, std::move(json_text)); }

namespace {

// Compact JSON text; text that is not valid UTF-8 gets replacement characters instead of failing.
std::string to_json_text(const Json &value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

void Resolver::resolve(const Json &value) {
  if (sink_) settle(true, to_json_text(value));
}

void Resolver::reject(const Json &reason) {
  if (sink_) settle(false, to_json_text(reason));
}

void Resolver::settle(bool resolved, std::string json) {
  // The sink is cleared before it is called, so a second resolve or reject, even one made from
  // inside the sink, does nothing.
  if (auto sink = std::exchange(sink_, nullptr)) sink(Settlement{resolved, std::move(json)});
}

}  // namespace zshell
