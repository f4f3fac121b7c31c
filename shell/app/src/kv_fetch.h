// The command kv_fetch: relays a page's request to the maker's remote service.
//
// Its arguments (KvFetchRequest) are read in the order url, method, body, headers; the first
// argument error ends the call. An address that does not begin with the relay's base address
// (byte for byte, trailing "/" included) is refused with "nicht erlaubt" before any request.
// The exchange runs on the runtime's blocking pool; its answer resolves the page's call as
// compact JSON {"status":…,"headers":{…},"body":"<base64>"}, its error text rejects it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "zshell/invoke.h"
#include "zshell/result.h"
#include "zshell/runtime.h"

namespace zorvek {

using HeaderMap = std::map<std::string, std::string>;

struct KvFetchRequest {
  std::string url;
  std::string method;
  std::optional<std::string> body;
  std::optional<HeaderMap> headers;
};

struct KvFetchResponse {
  std::uint16_t status = 0;
  HeaderMap headers;  // lower-case name to the value of its first field
  std::string body;   // base64, standard alphabet with padding
};

using KvFetchOutcome = zshell::Result<KvFetchResponse>;

// Performs one exchange: method, url, body and headers, moved in.
using KvFetchExchange = std::function<KvFetchOutcome(
    std::string method, std::string url, std::optional<std::string> body, std::optional<HeaderMap> headers)>;

// Where kv_fetch may relay to, and the exchange that carries a relayed request.
struct KvFetchRoute {
  std::string base_url;
  KvFetchExchange exchange;
};

inline constexpr std::string_view kv_fetch_refusal_text = "nicht erlaubt";

// Room that an answer's base64 body text is made with, so that the JSON answer and the bridge's
// reply envelope are written around it in place rather than into a second whole copy of up to
// 85 MiB. Answers whose headers need more room are copied once.
inline constexpr std::size_t answer_wrapping_room = 64 * 1024;

zshell::Result<KvFetchRequest> read_kv_fetch_request(const zshell::InvokeMessage &message);

// True when `url` begins with exactly `base_url`: no parsing, no case folding.
bool is_relayed_address(std::string_view url, std::string_view base_url);

// The answer as compact JSON with its keys in the order status, headers, body; written around
// the body text it takes over.
std::string kv_fetch_response_json(KvFetchResponse &&response);

// One kv_fetch call, from reading its arguments to settling its resolver.
zshell::Task kv_fetch(zshell::Runtime &runtime, zshell::Invoke invoke, KvFetchRoute route);

}  // namespace zorvek
