// The page-to-shell bridge: the global object `window.__zorvekIpc` with
// `invoke(command, args)` returning a promise.
//
// The bridge script carries a random per-run key and posts each call as one JSON text
// to the script-message channel; the shell answers with an envelope that the script
// turns into the promise's resolution ({"ok": value}) or rejection ({"err": value}). A large
// envelope does not travel as the reply, which the web view would copy several times: the reply
// names a one-time path of the content server ({"fetch": path}) where the script fetches it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zshell::bridge {

inline constexpr char global_name[] = "__zorvekIpc";
inline constexpr char channel_name[] = "zorvekIpc";

// A fresh random key for this run (hex text).
std::string make_run_key();

// The opening of a script that holds the run key: an outer function that, in a document of any
// origin but `origin` or without the script-message channel `channel`, ends before the key
// becomes a value, and otherwise has `channel` and `key` defined. The caller writes the rest of
// the function and closes it with "})();".
std::string keyed_script_opening(const std::string &origin, const char *channel, const std::string &run_key);

// The bridge script for pages of the application's own origin: in a document of any other origin
// (another port of the same host, say) it defines nothing and its key never becomes a value.
std::string script(const std::string &run_key, const std::string &origin);

struct Message {
  std::string command;
  // The call's arguments: a JSON value, or the bytes of a binary payload.
  std::variant<nlohmann::json, std::vector<uint8_t>> payload;
};

// Reads one posted message; nothing when it is malformed or its key is not `run_key`.
std::optional<Message> parse(const std::string &text, const std::string &run_key);

// Reply envelopes around an answer given as JSON text (kept as it is, key order included),
// written around the text they take over.
std::string resolve_envelope(std::string json_text);
std::string reject_envelope(std::string json_text);

// Envelopes longer than this go by a one-time path of the content server.
inline constexpr std::size_t large_reply_bytes = 1 << 20;

// The reply that names the path where the envelope waits.
std::string fetch_envelope(const std::string &path);

}  // namespace zshell::bridge
