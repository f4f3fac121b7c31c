/*
 * Holds reply texts under new keys from bridge::make_run_key for a fixed lifetime. Each token can
 * be taken once, and drop_expired clears entries nobody took.
 */
#include "zshell/reply_store.h"

#include <utility>

#include "zshell/bridge.h"

namespace zshell {

std::string ReplyStore::put(std::string text, Clock::time_point now) {
  std::string token = bridge::make_run_key();
  entries_.insert_or_assign(token, Entry{std::move(text), now + lifetime_});
  return token;
}

std::optional<std::string> ReplyStore::take(const std::string &token, Clock::time_point now) {
  const auto found = entries_.find(token);
  if (found == entries_.end()) return std::nullopt;
  Entry entry = std::move(found->second);
  entries_.erase(found);
  // The entry is erased even when it has expired, so a late take still frees it.
  if (now >= entry.expires) return std::nullopt;
  return std::move(entry.text);
}

void ReplyStore::drop_expired(Clock::time_point now) {
  std::erase_if(entries_, [now](const auto &entry) { return now >= entry.second.expires; });
}

}  // namespace zshell
