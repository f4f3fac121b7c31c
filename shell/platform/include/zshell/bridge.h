// The page-to-shell bridge: the global object `window.__zorvekIpc` with
// `invoke(command, args)` returning a promise.
//
// The bridge script carries a random per-run key and posts each call as one text to the
// script-message channel: the key, then the call as JSON. The shell compares the key (in constant
// time) before it reads anything else, refuses a call larger than `max_message_bytes` or nested
// deeper than `max_nesting`, and answers with an envelope that the script turns into the promise's
// resolution ({"ok": value}) or rejection ({"err": value}). A large envelope does not travel as the
// reply, which the web view would copy several times: the reply names a one-time path of the
// content server ({"fetch": path}), which the script fetches from the application's origin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zshell::bridge {

inline constexpr char global_name[] = "__zorvekIpc";
inline constexpr char channel_name[] = "zorvekIpc";

// The largest call the shell reads: a kv_fetch request with a body of up to 8 MiB, even when JSON
// escaping doubles it, with its address and headers.
inline constexpr std::size_t max_message_bytes = 16 << 20;
// The deepest nesting of arrays and objects in a call's arguments.
inline constexpr int max_nesting = 128;

// Why a posted message is not read (the texts the page's call is rejected with).
inline constexpr std::string_view not_a_call_text = "refused: not a call of this application's bridge";
inline constexpr std::string_view too_large_text = "refused: the call is larger than 16 MiB";
inline constexpr std::string_view too_deep_text =
    "refused: the call's arguments are nested deeper than 128 levels";

// A fresh random key for this run (hex text).
std::string make_run_key();

// True when `text` begins with `run_key`; the time taken does not depend on where they differ.
bool starts_with_key(std::string_view text, std::string_view run_key);

// True when arrays and objects in the JSON text `json` are nested deeper than `levels` (read
// without parsing; brackets inside strings do not count).
bool nested_deeper_than(std::string_view json, int levels);

// A script that holds the run key: in a document of any origin but `origin`, or without the
// script-message channel `channel`, it ends before the key becomes a value; otherwise it calls
// `body`, the text of a function, with the channel, the key and the origin.
std::string keyed_script(const std::string &origin, const char *channel, const std::string &run_key,
                         std::string_view body);

// The bridge script for pages of the application's own origin: in a document of any other origin
// (another port of the same host, say) it defines nothing and its key never becomes a value.
std::string script(const std::string &run_key, const std::string &origin);

struct Message {
  std::string command;
  // The call's arguments: a JSON value, or the bytes of a binary payload.
  std::variant<nlohmann::json, std::vector<uint8_t>> payload;
};

// Reads one posted message: the call, or the text it is refused with (one of the texts above).
std::variant<Message, std::string> parse(std::string_view text, std::string_view run_key);

// Reply envelopes around an answer given as JSON text (kept as it is, key order included),
// written around the text they take over.
std::string resolve_envelope(std::string json_text);
std::string reject_envelope(std::string json_text);

// Envelopes longer than this go by a one-time path of the content server.
inline constexpr std::size_t large_reply_bytes = 1 << 20;

// The reply that names the path where the envelope waits.
std::string fetch_envelope(const std::string &path);

}  // namespace zshell::bridge
