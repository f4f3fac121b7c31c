// kv_fetch over loopback against a local TLS server: calls per second and median latency of
// the whole path (invoke → runtime → exchange → JSON answer), beside the exchange alone and the
// curl program fetching the same address in a loop. Every call makes a fresh TLS connection.
// Then the peak memory of a 64 MiB answer: how far one call, and five at once, raise this
// process's peak resident size on the way from the exchange to the bridge's reply text.
//
// Usage: kv_fetch_bench [calls]   (default 300)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http_exchange.h"
#include "invoke_handler.h"
#include "remote.h"
#include "test_helpers.h"
#include "test_server.h"
#include "test_tls.h"
#include "zshell/bridge.h"

namespace {

using namespace zorvek;
using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

struct Summary {
  double median_ms;
  double calls_per_second;
};

Summary summarise(std::vector<double> latencies_ms, double total_ms) {
  std::sort(latencies_ms.begin(), latencies_ms.end());
  return {latencies_ms[latencies_ms.size() / 2],
          1000.0 * static_cast<double>(latencies_ms.size()) / total_ms};
}

template <class Call>
Summary measure(int calls, Call call) {
  std::vector<double> latencies;
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) {
    const auto before = Clock::now();
    call();
    latencies.push_back(Milliseconds(Clock::now() - before).count());
  }
  return summarise(latencies, Milliseconds(Clock::now() - start).count());
}

void print(const char *what, const Summary &summary) {
  std::printf("%-42s %9.1f calls/s   median %7.3f ms\n", what, summary.calls_per_second, summary.median_ms);
}

// This process's peak resident size (VmHWM) and its present one (VmRSS), in bytes.
std::size_t status_field_bytes(const char *field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::strtoull(line.c_str() + std::strlen(field), nullptr, 10) * 1024;
  }
  std::abort();
}

// Sets the peak resident size back to the present one.
void reset_resident_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

constexpr double mebibyte = 1024.0 * 1024.0;

// Runs `calls` kv_fetch calls at once against a server that answers `body`, each settled the
// way the window's bridge settles it (the answer wrapped in its reply envelope and handed on),
// and prints how far the peak resident size rose above `before`, the size before the first call
// (memory that the allocator kept from earlier calls counts against the later ones).
void measure_peak(int calls, const std::string &body, const KvFetchRoute &route, const std::string &url,
                  zshell::Runtime &runtime, std::size_t before) {
  const zshell::Json args{{"url", url}, {"method", "GET"}};
  std::vector<std::future<std::size_t>> replies;
  std::vector<std::promise<std::size_t>> settled(calls);
  reset_resident_peak();
  for (auto &promise : settled) {
    replies.push_back(promise.get_future());
    zshell::Invoke invoke{{"kv_fetch", args, "main", "http://zorvek.localhost"},
                          zshell::Resolver([&promise](zshell::Settlement s) {
                            if (!s.resolved) std::abort();
                            promise.set_value(zshell::bridge::resolve_envelope(std::move(s.json)).size());
                          })};
    handle_invoke(invoke, runtime, route);
  }
  std::size_t reply_bytes = 0;
  for (auto &reply : replies) reply_bytes = reply.get();
  // The kernel updates the peak lazily; the present size bounds it from below.
  const std::size_t peak = std::max(status_field_bytes("VmHWM:"), status_field_bytes("VmRSS:"));
  const double growth = static_cast<double>(peak) - static_cast<double>(before);
  std::printf(
      "%d call(s) at once, %.0f MiB body, %.1f MiB reply each: peak +%.1f MiB = %.2f x body per call\n",
      calls, body.size() / mebibyte, reply_bytes / mebibyte, growth / mebibyte,
      growth / calls / static_cast<double>(body.size()));
}

// The relay's route to a local TLS server standing in for the maker's service.
struct LocalRoute {
  std::string url;
  ExchangeTestOptions options;
  KvFetchRoute route;
};

std::unique_ptr<LocalRoute> local_route(const testkit::TestServer &server) {
  const std::string host = remote_base_url().substr(8, remote_base_url().size() - 9);
  auto local = std::make_unique<LocalRoute>();
  local->url = remote_base_url() + "api/bench?x=1";
  local->options = {testkit::trust_with_test_root(),
                    {host + ":443:127.0.0.1:" + std::to_string(server.port())}};
  local->route = {remote_base_url(), [options = &local->options](std::string method, std::string address,
                                                                 std::optional<std::string> request_body,
                                                                 std::optional<HeaderMap> headers) {
                    return run_kv_fetch_request(std::move(method), std::move(address),
                                                std::move(request_body), std::move(headers), *options);
                  }};
  return local;
}

// Bytes that neither compress nor repeat in short runs.
std::string varied_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  return bytes;
}

// The same answer with its length announced, and sent in chunks without one.
std::string chunked_response(const std::string &body) {
  constexpr std::size_t chunk_bytes = 1024 * 1024;
  std::string response =
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (std::size_t at = 0; at < body.size(); at += chunk_bytes) {
    const auto chunk = std::string_view(body).substr(at, chunk_bytes);
    char size_line[32];
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
    response.append(size_line).append(chunk).append("\r\n");
  }
  return response.append("0\r\n\r\n");
}

void measure_memory(zshell::Runtime &runtime) {
  const std::string body = varied_bytes(max_response_body_bytes);
  std::printf(
      "\npeak memory of the relay alone (this process; bench/kv_fetch.sh then measures the real window):\n");
  const std::pair<const char *, std::string> answers[] = {
      {"length announced", testkit::http_response(200, {{"Content-Type", "application/octet-stream"}}, body)},
      {"chunked, no length", chunked_response(body)}};
  std::vector<std::unique_ptr<testkit::TestServer>> servers;
  for (const auto &answer : answers) {
    servers.push_back(std::make_unique<testkit::TestServer>(
        testkit::answer_with(answer.second),
        testkit::TestServer::Options{.transport = testkit::TestServer::Transport::tls}));
  }
  const std::size_t before = status_field_bytes("VmRSS:");
  for (std::size_t i = 0; i < servers.size(); ++i) {
    const auto local = local_route(*servers[i]);
    std::printf("%s:\n", answers[i].first);
    for (int calls : {1, 1, 1, 5}) measure_peak(calls, body, local->route, local->url, runtime, before);
  }
}

}  // namespace

int main(int argc, char **argv) {
  using namespace zorvek;
  const int calls = argc > 1 ? std::atoi(argv[1]) : 300;
  const std::string body(512, 'k');
  testkit::TestServer server(
      testkit::answer_with(testkit::http_response(200, {{"Content-Type", "application/json"}}, body)),
      {.transport = testkit::TestServer::Transport::tls});

  const auto local = local_route(server);
  const std::string &url = local->url;
  const std::string connect_to = local->options.connect_to.front();
  const ExchangeTestOptions &options = local->options;
  const KvFetchRoute &route = local->route;

  const auto store_start = Clock::now();
  const auto public_roots = trust_store_with({});
  std::printf("parsing the compiled-in roots into a store: %.2f ms (done once per process)\n",
              Milliseconds(Clock::now() - store_start).count());
  std::printf("%d calls each way, %zu-byte answer, a fresh TLS connection per call\n\n", calls, body.size());
  zshell::Runtime runtime;
  const zshell::Json args{{"url", url}, {"method", "GET"}, {"headers", {{"accept", "application/json"}}}};

  const auto call_through = [&](const KvFetchRoute &used_route) {
    std::promise<zshell::Settlement> settled;
    zshell::Invoke invoke{
        {"kv_fetch", args, "main", "http://zorvek.localhost"},
        zshell::Resolver([&settled](zshell::Settlement s) { settled.set_value(std::move(s)); })};
    handle_invoke(invoke, runtime, used_route);
    if (!settled.get_future().get().resolved) std::abort();
  };
  const auto whole_path = [&] { call_through(route); };
  // The same path with an exchange that answers at once: what invoke, runtime and JSON cost.
  const KvFetchRoute instant_route{
      remote_base_url(), [&body](auto...) -> KvFetchOutcome {
        return KvFetchResponse{200, {{"content-type", "application/json"}}, body};
      }};
  const auto path_without_network = [&] { call_through(instant_route); };
  const auto exchange_alone = [&] {
    if (!run_kv_fetch_request("GET", url, std::nullopt, HeaderMap{{"accept", "application/json"}}, options)) {
      std::abort();
    }
  };

  // Warm up both paths (thread pools, curl's global state).
  measure(10, whole_path);
  measure(10, exchange_alone);
  const auto path = measure(calls, whole_path);
  const auto alone = measure(calls, exchange_alone);
  const auto overhead = measure(calls, path_without_network);
  print("kv_fetch: invoke → runtime → exchange → JSON", path);
  print("exchange alone (run_kv_fetch_request)", alone);
  print("kv_fetch with an instant exchange", overhead);

  const std::string root_file = "/tmp/kv_fetch_bench_root.pem";
  std::ofstream(root_file) << testkit::trusted_pki().root_pem;
  const std::string curl_command = "curl -s -o /dev/null -w '%{time_total}' --cacert " + root_file +
                                   " --connect-to " + connect_to + " -H 'accept: application/json' '" + url +
                                   "'";
  std::vector<double> curl_transfer_ms;
  const auto curl_program = measure(calls, [&] {
    FILE *pipe = popen(curl_command.c_str(), "r");
    double seconds = 0;
    if (!pipe || std::fscanf(pipe, "%lf", &seconds) != 1 || pclose(pipe) != 0) std::abort();
    curl_transfer_ms.push_back(seconds * 1000.0);
  });
  print("curl program in a loop (process included)", curl_program);
  const auto curl_transfer = summarise(curl_transfer_ms, 1);
  std::printf("%-42s %9s          median %7.3f ms\n", "curl program, its own transfer time", "",
              curl_transfer.median_ms);

  std::printf(
      "\noverhead of invoke, runtime and JSON answer: %.3f ms per call (instant exchange);\n"
      "%.1f %% of the exchange alone, %.1f %% of curl's own transfer time\n",
      overhead.median_ms, 100.0 * overhead.median_ms / alone.median_ms,
      100.0 * overhead.median_ms / curl_transfer.median_ms);
  measure_memory(runtime);
  return 0;
}
