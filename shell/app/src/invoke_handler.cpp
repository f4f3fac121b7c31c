/*
 * Routes page commands to kv_fetch. Only that command name is taken. It is started as a task on a
 * runtime, with a route whose exchange is the real HTTP exchange and whose base address is
 * remote_base_url().
 */
#include "invoke_handler.h"

#include <utility>

#include "http_exchange.h"
#include "remote.h"

namespace zorvek {

namespace {

// The program's own route: the maker's service, reached through the real exchange.
const KvFetchRoute &remote_route() {
  // A function-local static, built on first use, so every call shares one route and one base
  // address.
  static const KvFetchRoute route{
      remote_base_url(), [](std::string method, std::string url, std::optional<std::string> body,
                            std::optional<HeaderMap> headers) {
        return run_kv_fetch_request(std::move(method), std::move(url), std::move(body), std::move(headers));
      }};
  return route;
}

}  // namespace

bool handle_invoke(zshell::Invoke &invoke) {
  return handle_invoke(invoke, zshell::Runtime::global(), remote_route());
}

bool handle_invoke(zshell::Invoke &invoke, zshell::Runtime &runtime, const KvFetchRoute &route) {
  if (invoke.message.command != kv_fetch_command) return false;
  runtime.spawn(kv_fetch(runtime, std::move(invoke), route));
  return true;
}

}  // namespace zorvek
