/*
 * Carries one kv_fetch call from arguments to answer. read_kv_fetch_request checks the arguments,
 * and is_relayed_address gates the address against the route's base. start_exchange then moves the
 * request onto the blocking pool, and kv_fetch awaits it. kv_fetch settles the resolver once on
 * every path: it rejects with a text, or resolves with the JSON that kv_fetch_response_json
 * writes.
 */
#include "kv_fetch.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "zshell/args.h"

namespace zorvek {

zshell::Result<KvFetchRequest> read_kv_fetch_request(const zshell::InvokeMessage &message) {
  const zshell::ArgReader args(message);
  auto url = args.required_string("url");
  if (!url) return zshell::Failure{url.error()};
  auto method = args.required_string("method");
  if (!method) return zshell::Failure{method.error()};
  auto body = args.optional_string("body");
  if (!body) return zshell::Failure{body.error()};
  auto headers = args.optional_string_map("headers");
  if (!headers) return zshell::Failure{headers.error()};
  return KvFetchRequest{std::move(url).value(), std::move(method).value(), std::move(body).value(),
                        std::move(headers).value()};
}

bool is_relayed_address(std::string_view url, std::string_view base_url) { return url.starts_with(base_url); }

std::string kv_fetch_response_json(KvFetchResponse &&response) {
  // Written by hand around the body text, up to 85 MiB of base64, which needs no escaping.
  std::string head = "{\"status\":" + std::to_string(response.status) + ",\"headers\":{";
  // Empty before the first header and a comma after it, so the headers object never gets a leading
  // or trailing comma.
  const char *separator = "";
  for (const auto &[name, value] : response.headers) {
    head.append(separator)
        .append(nlohmann::json(name).dump())
        .append(":")
        .append(nlohmann::json(value).dump());
    separator = ",";
  }
  head.append("},\"body\":\"");
  // Takes over the body's buffer and writes the head in front of it and the closing after it,
  // instead of building a second string that holds the whole base64 text.
  std::string json = std::move(response.body);
  json.insert(0, head);
  json.append("\"}");
  return json;
}

namespace {

// Starts the exchange on the blocking pool. Kept out of the coroutine: the task only names the
// join it awaits, so no temporary of a co_await expression holds the request.
zshell::BlockingJoin<KvFetchOutcome> start_exchange(zshell::Runtime &runtime, KvFetchRequest request,
                                                    KvFetchExchange exchange) {
  return runtime.spawn_blocking([request = std::move(request), exchange = std::move(exchange)]() mutable {
    return exchange(std::move(request.method), std::move(request.url), std::move(request.body),
                    std::move(request.headers));
  });
}

}  // namespace

zshell::Task kv_fetch(zshell::Runtime &runtime, zshell::Invoke invoke, KvFetchRoute route) {
  auto request = read_kv_fetch_request(invoke.message);
  if (!request) {
    invoke.resolver.reject(request.error());
    co_return;
  }
  if (!is_relayed_address(request->url, route.base_url)) {
    invoke.resolver.reject(kv_fetch_refusal_text);
    co_return;
  }
  auto exchange = start_exchange(runtime, std::move(request).value(), std::move(route.exchange));
  auto outcome = co_await exchange;
  // Two layers of failure. The outer one comes from the awaited join itself; the inner one is the
  // exchange's own failure text.
  if (!outcome) {
    invoke.resolver.reject(outcome.error());
  } else if (!outcome.value()) {
    invoke.resolver.reject(outcome.value().error());
  } else {
    invoke.resolver.resolve_json(kv_fetch_response_json(std::move(outcome.value().value())));
  }
}

}  // namespace zorvek
