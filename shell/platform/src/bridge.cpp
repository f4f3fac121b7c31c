#include "zshell/bridge.h"

#include <sys/random.h>

#include <array>

namespace zshell::bridge {

std::string make_run_key() {
  std::array<unsigned char, 16> bytes{};
  size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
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

std::string keyed_script_opening(const std::string &origin, const char *channel, const std::string &run_key) {
  return std::string(R"JS((() => {
  if (location.origin !== ')JS") +
         origin + R"JS(') return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.)JS" +
         channel + R"JS(;
  if (!channel) return;
  const key = ')JS" +
         run_key + "';\n";
}

std::string script(const std::string &run_key, const std::string &origin) {
  return keyed_script_opening(origin, channel_name, run_key) + R"JS(  if (window.)JS" + global_name +
         R"JS() return;
  // Taken now: the page's own scripts may replace window.fetch later.
  const fetchOwn = window.fetch.bind(window);
  const envelopeOf = (reply) => {
    const r = JSON.parse(reply);
    if (!('fetch' in r)) return r;
    return fetchOwn(r.fetch, { cache: 'no-store' }).then((response) => {
      if (!response.ok) throw new Error(`the reply could not be fetched (${response.status})`);
      return response.json();
    });
  };
  const isBytes = (v) => v instanceof ArrayBuffer || ArrayBuffer.isView(v);
  const bytesOf = (v) => Array.from(v instanceof ArrayBuffer ? new Uint8Array(v)
    : new Uint8Array(v.buffer, v.byteOffset, v.byteLength));
  const invoke = (cmd, args = {}) => {
    const call = isBytes(args) ? { key, cmd, bytes: bytesOf(args) } : { key, cmd, args };
    return channel.postMessage(JSON.stringify(call)).then(envelopeOf).then((r) => {
      if ('err' in r) throw r.err;
      return r.ok;
    });
  };
  Object.defineProperty(window, ')JS" +
         global_name + R"JS(', { value: Object.freeze({ invoke }) });
})();)JS";
}

std::optional<Message> parse(const std::string &text, const std::string &run_key) {
  const auto call = nlohmann::json::parse(text, nullptr, false);
  if (!call.is_object()) return std::nullopt;
  const auto key = call.find("key");
  const auto cmd = call.find("cmd");
  if (key == call.end() || !key->is_string() || key->get_ref<const std::string &>() != run_key)
    return std::nullopt;
  if (cmd == call.end() || !cmd->is_string()) return std::nullopt;
  Message message{cmd->get<std::string>(), nlohmann::json::object()};
  if (const auto bytes = call.find("bytes"); bytes != call.end()) {
    if (!bytes->is_array()) return std::nullopt;
    std::vector<uint8_t> data;
    data.reserve(bytes->size());
    for (const auto &b : *bytes) {
      if (!b.is_number_unsigned() || b.get<unsigned>() > 255) return std::nullopt;
      data.push_back(static_cast<uint8_t>(b.get<unsigned>()));
    }
    message.payload = std::move(data);
  } else if (const auto args = call.find("args"); args != call.end()) {
    message.payload = *args;
  }
  return message;
}

namespace {

std::string envelope(std::string_view key, std::string json_text) {
  json_text.insert(0, "{\"" + std::string(key) + "\":");
  json_text.push_back('}');
  return json_text;
}

}  // namespace

std::string resolve_envelope(std::string json_text) { return envelope("ok", std::move(json_text)); }

std::string reject_envelope(std::string json_text) { return envelope("err", std::move(json_text)); }

std::string fetch_envelope(const std::string &path) { return nlohmann::json{{"fetch", path}}.dump(); }

}  // namespace zshell::bridge
