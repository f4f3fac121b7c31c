// kv_fetch over loopback against a local TLS server: calls per second and median latency of
// the whole path (invoke → runtime → exchange → JSON answer), beside the exchange alone and the
// curl program fetching the same address in a loop. Every call makes a fresh TLS connection.
//
// Usage: kv_fetch_bench [calls]   (default 300)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "http_exchange.h"
#include "invoke_handler.h"
#include "remote.h"
#include "test_helpers.h"
#include "test_server.h"
#include "test_tls.h"

namespace {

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

}  // namespace

int main(int argc, char **argv) {
  using namespace zorvek;
  const int calls = argc > 1 ? std::atoi(argv[1]) : 300;
  const std::string body(512, 'k');
  testkit::TestServer server(
      testkit::answer_with(testkit::http_response(200, {{"Content-Type", "application/json"}}, body)),
      {.transport = testkit::TestServer::Transport::tls});

  const std::string url = remote_base_url() + "api/bench?x=1";
  const std::string host = remote_base_url().substr(8, remote_base_url().size() - 9);
  const std::string connect_to = host + ":443:127.0.0.1:" + std::to_string(server.port());

  const auto store_start = Clock::now();
  const auto public_roots = trust_store_with({});
  std::printf("parsing the compiled-in roots into a store: %.2f ms (done once per process)\n",
              Milliseconds(Clock::now() - store_start).count());
  std::printf("%d calls each way, %zu-byte answer, a fresh TLS connection per call\n\n", calls, body.size());
  const ExchangeTestOptions options{testkit::trust_with_test_root(), {connect_to}};

  const KvFetchRoute route{remote_base_url(), [&options](std::string method, std::string address,
                                                         std::optional<std::string> request_body,
                                                         std::optional<HeaderMap> headers) {
                             return run_kv_fetch_request(std::move(method), std::move(address),
                                                         std::move(request_body), std::move(headers),
                                                         options);
                           }};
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
  return 0;
}
