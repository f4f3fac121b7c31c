/*
 * Builds and reads the messages between page and shell. A random run key is made per run, the
 * injected script posts calls prefixed with it, and parse accepts only text starting with that
 * key. Before the JSON reader runs, parse checks the text's size, NUL bytes and nesting. The
 * envelopes wrap results sent back. script and parse must be given the same key that make_run_key
 * returned.
 */
#include "zshell/bridge.h"

#include <sys/random.h>

#include <array>

#include "shell_scripts.h"

namespace zshell::bridge {

std::string make_run_key() {
  // Sixteen random bytes become 32 lowercase hex characters.
  std::array<unsigned char, 16> bytes{};
  size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    // getrandom may fill fewer bytes than asked, so the loop repeats until every byte is set; a
    // failing call adds nothing.
    if (n > 0) filled += static_cast<size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += hex[b >> 4];
    key += hex[b & 15];
  }
  return key;
}

bool starts_with_key(std::string_view text, std::string_view run_key) {
  // An empty key would match every text, so it matches none.
  if (run_key.empty() || text.size() < run_key.size()) return false;
  // Every key byte is compared without stopping at the first difference, so the time taken does
  // not depend on where the texts part.
  unsigned char differs = 0;
  for (std::size_t i = 0; i < run_key.size(); ++i)
    differs |= static_cast<unsigned char>(text[i] ^ run_key[i]);
  return differs == 0;
}

bool nested_deeper_than(std::string_view json, int levels) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : json) {
    // Brackets inside string literals do not count, and an escaped quote does not end the string.
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Returns at the first opening beyond levels: with levels 2, "[[[" gives true at its third
      // "[".
      if (++depth > levels) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

std::string keyed_script(const std::string &origin, const char *channel, const std::string &run_key,
                         std::string_view body) {
  // The script runs only on the given origin and only when the channel's handler exists, then
  // calls body with the channel, the key and the origin. origin and run_key are pasted between
  // single quotes as they are, so neither may contain a quote or backslash.
  return "(() => {\n  if (location.origin !== '" + origin +
         "') return;\n  const channel = window.webkit && window.webkit.messageHandlers && "
         "window.webkit.messageHandlers." +
         channel + ";\n  if (!channel) return;\n  const key = '" + run_key + "';\n  (" + std::string(body) +
         ")(channel, key, '" + origin + "');\n})();";
}

std::string script(const std::string &run_key, const std::string &origin) {
  return keyed_script(origin, channel_name, run_key, scripts::bridge);
}

std::variant<Message, std::string> parse(std::string_view text, std::string_view run_key) {
  if (!starts_with_key(text, run_key)) return std::string(not_a_call_text);
  // The size limit counts the key as well.
  if (text.size() > max_message_bytes) return std::string(too_large_text);
  const std::string_view call_text = text.substr(run_key.size());
  // The JSON reader takes a NUL for the end of its input; no JSON text holds one.
  if (call_text.find('\0') != std::string_view::npos) return std::string(not_a_call_text);
  // The call itself is one level.
  if (nested_deeper_than(call_text, max_nesting + 1)) return std::string(too_deep_text);
  // With exceptions off, text that is not JSON gives a discarded value, which is not an object and
  // is refused on the next line.
  auto call = nlohmann::json::parse(call_text, nullptr, false);
  if (!call.is_object()) return std::string(not_a_call_text);
  const auto cmd = call.find("cmd");
  if (cmd == call.end() || !cmd->is_string()) return std::string(not_a_call_text);
  // The command is moved out of the parsed call; a call with neither "bytes" nor "args" keeps the
  // empty object as its payload.
  Message message{std::move(cmd->get_ref<std::string &>()), nlohmann::json::object()};
  // When both keys are present, "bytes" wins and "args" is ignored.
  if (const auto bytes = call.find("bytes"); bytes != call.end()) {
    if (!bytes->is_array()) return std::string(not_a_call_text);
    std::vector<uint8_t> data;
    data.reserve(bytes->size());
    for (const auto &b : *bytes) {
      // Each element must be an unsigned integer of at most 255; a negative, fractional or larger
      // number refuses the whole call.
      if (!b.is_number_unsigned() || b.get<unsigned>() > 255) return std::string(not_a_call_text);
      data.push_back(static_cast<uint8_t>(b.get<unsigned>()));
    }
    message.payload = std::move(data);
  } else if (const auto args = call.find("args"); args != call.end()) {
    // "args" may be any JSON value, null or an array included.
    message.payload = std::move(*args);
  }
  return message;
}

namespace {

std::string envelope(std::string_view key, std::string json_text) {
  // The text is spliced in unchanged, so it must already be one JSON value: key "ok" and text 5
  // give {"ok":5}.
  json_text.insert(0, "{\"" + std::string(key) + "\":");
  json_text.push_back('}');
  return json_text;
}

}  // namespace

std::string resolve_envelope(std::string json_text) { return envelope("ok", std::move(json_text)); }

std::string reject_envelope(std::string json_text) { return envelope("err", std::move(json_text)); }

// Here the JSON writer escapes the path, unlike the texts the other envelopes wrap.
std::string fetch_envelope(const std::string &path) { return nlohmann::json{{"fetch", path}}.dump(); }

}  // namespace zshell::bridge
