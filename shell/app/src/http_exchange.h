// The one HTTP exchange behind each kv_fetch call, on libcurl.
//
// Every call makes its own client and drops it at the end: no connection reuse, no cookies,
// no proxy from the environment, HTTP/1.1 only, and only the schemes http and https, for the
// first address and for every redirect. Servers are verified against the compiled-in public
// roots only. Redirects (300 to 398 with a location) are followed by this code, at most four;
// a gzip body is decoded by this code; every status is an answer, 4xx and 5xx included.
//
// Failures are texts:
//   transport: "<address>: <kind>[: <message>][: <cause>]", kinds "Bad URL", "Unknown Scheme",
//              "Dns Failed", "Connection Failed", "Too Many Redirects", "Bad Status",
//              "Bad Header", "Network Error";
//   a method or request header refused before sending: "Bad Header: invalid …" (no address);
//   a failure while reading the body: the read error's own text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "kv_fetch.h"
#include "tls_roots.h"

namespace zorvek {

inline constexpr std::size_t max_response_body_bytes = 67'108'864;
inline constexpr int redirect_limit = 5;  // the fifth redirect candidate fails the exchange
inline constexpr std::size_t max_response_header_fields = 100;
inline constexpr long connect_timeout_ms = 30'000;

// Settings that only tests use; the program's own calls never set them.
struct ExchangeTestOptions {
  TrustStore trust;                     // from trust_store_with(test root); the public roots when empty
  std::vector<std::string> connect_to;  // "host:port:connect-host:connect-port" mappings
};

KvFetchOutcome run_kv_fetch_request(std::string method, std::string url, std::optional<std::string> body,
                                    std::optional<HeaderMap> headers);

KvFetchOutcome run_kv_fetch_request(std::string method, std::string url, std::optional<std::string> body,
                                    std::optional<HeaderMap> headers,
                                    const ExchangeTestOptions &test_options);

}  // namespace zorvek
