// Texts held for one fetch each: a text is kept under a fresh random token, handed out once by that
// token and then forgotten; a text that nobody claims within the store's lifetime is not handed out
// and is dropped at the next sweep. The texts are taken over and handed back without a copy.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>

namespace zshell {

class ReplyStore {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ReplyStore(Clock::duration lifetime) : lifetime_(lifetime) {}

  // Keeps `text` until `now` + the lifetime; returns its token (128 random bits as hex).
  std::string put(std::string text, Clock::time_point now);
  // The text under `token`, which is forgotten; nothing when the token is unknown, used or expired.
  std::optional<std::string> take(const std::string &token, Clock::time_point now);
  // Drops every text whose lifetime has ended by `now`.
  void drop_expired(Clock::time_point now);
  bool empty() const { return entries_.empty(); }

 private:
  struct Entry {
    std::string text;
    Clock::time_point expires;
  };
  Clock::duration lifetime_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace zshell
