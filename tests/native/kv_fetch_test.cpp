// kv_fetch through the invoke handler and the runtime: which commands it takes, argument
// errors in key order, the address rule, the answer's JSON, and calls under way at once.
#include "kv_fetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>

#include "http_exchange.h"
#include "invoke_handler.h"
#include "remote.h"
#include "test_helpers.h"
#include "test_server.h"
#include "test_tls.h"

namespace zorvek {
namespace {

using namespace std::chrono_literals;
using testkit::Connection;
using testkit::http_response;
using testkit::json_string;
using testkit::make_invoke;
using testkit::SettlementLog;
using testkit::TestServer;
using zshell::Json;

// ---- The handler takes exactly "kv_fetch" ----------------------------------------------------

TEST(InvokeHandler, TakesOnlyTheExactCommandName) {
  // Each near miss differs from "kv_fetch" by letter case, blanks, punctuation or a dropped
  // letter, and the empty name is included too.
  for (const char *name :
       {"KV_FETCH", "Kv_fetch", "kv_fetch ", " kv_fetch", "kvfetch", "kv-fetch", "kv_fetc", ""}) {
    SettlementLog log;
    auto invoke = make_invoke(name, Json{{"url", "x"}, {"method", "GET"}}, log);
    EXPECT_FALSE(handle_invoke(invoke)) << name;
    // Left untouched, so that the shell can answer "Command … not found" itself.
    EXPECT_FALSE(invoke.resolver.settled()) << name;
    // The message is passed back unchanged, so a handler further on sees the command name exactly
    // as the page sent it.
    EXPECT_EQ(invoke.message.command, name);
    EXPECT_TRUE(log.entries().empty()) << name;
  }
}

// ---- Argument errors, in key order, before the address check -------------------------------

struct ArgumentCase {
  // Used as the test name suffix through the instantiation's name generator.
  const char *name;
  Json args;
  // The exact text that the rejection must carry, compared after it is encoded as a JSON string.
  std::string rejection;
};

// The base that every relayed address must start with; the address cases below build their URLs
// from it.
const std::string remote = remote_base_url();

// Builds the argument error text. For example, arg_error("url", "r") gives "invalid args 'url' for
// command 'kv_fetch': r".
std::string arg_error(const char *key, const std::string &reason) {
  return std::string("invalid args '") + key + "' for command 'kv_fetch': " + reason;
}

class KvFetchArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(KvFetchArguments, RejectWithTheFirstFailure) {
  SettlementLog log;
  auto invoke = make_invoke("kv_fetch", GetParam().args, log);
  ASSERT_TRUE(handle_invoke(invoke));
  // The handler takes the command at once, but the settlement may come later, so the test waits
  // for the log entry.
  ASSERT_TRUE(log.wait_for(1));
  const auto settlement = log.entries()[0].settlement;
  EXPECT_FALSE(settlement.resolved);
  EXPECT_EQ(settlement.json, json_string(GetParam().rejection));
}

// Keys are checked in the order url, method, body, headers, and the first failure wins. The two
// "before_refusal" cases use a foreign address and still get an argument error, so the address
// rule only runs once every argument is valid. Unknown keys such as "URL" count as missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, KvFetchArguments,
    ::testing::Values(
        ArgumentCase{"no_arguments", Json::object(),
                     arg_error("url", "command kv_fetch missing required key url")},
        ArgumentCase{"url_letter_case",
                     {{"URL", remote}, {"method", "GET"}},
                     arg_error("url", "command kv_fetch missing required key url")},
        ArgumentCase{"url_number",
                     {{"url", 5}, {"method", "GET"}},
                     arg_error("url", "invalid type: number 5, expected a string")},
        ArgumentCase{
            "url_null", {{"url", nullptr}}, arg_error("url", "invalid type: null, expected a string")},
        ArgumentCase{"method_missing_before_refusal",
                     {{"url", "http://evil.example/"}},
                     arg_error("method", "command kv_fetch missing required key method")},
        ArgumentCase{"method_null",
                     {{"url", remote}, {"method", nullptr}},
                     arg_error("method", "invalid type: null, expected a string")},
        ArgumentCase{"method_boolean",
                     {{"url", remote}, {"method", true}},
                     arg_error("method", "invalid type: boolean true, expected a string")},
        ArgumentCase{"body_number",
                     {{"url", remote}, {"method", "POST"}, {"body", 1.5}},
                     arg_error("body", "invalid type: number 1.5, expected a string or null")},
        ArgumentCase{"headers_array",
                     {{"url", remote}, {"method", "GET"}, {"headers", Json::array()}},
                     arg_error("headers", "invalid type: array, expected an object of strings or null")},
        ArgumentCase{
            "headers_text",
            {{"url", remote}, {"method", "GET"}, {"headers", "a: b"}},
            arg_error("headers", "invalid type: string \"a: b\", expected an object of strings or null")},
        ArgumentCase{"header_number_before_refusal",
                     {{"url", "https://evil.example/"}, {"method", "GET"}, {"headers", {{"x-n", 1}}}},
                     arg_error("headers", "invalid type: number 1, expected a string")},
        ArgumentCase{
            "refused_address", {{"url", "https://evil.example/"}, {"method", "GET"}}, "nicht erlaubt"}),
    [](const auto &info) { return std::string(info.param.name); });

// A payload of raw bytes is not a JSON object, so the check fails at the first key with its own
// message.
TEST(KvFetchArguments, BytesPayloadIsRefusedAtTheFirstKey) {
  SettlementLog log;
  zshell::Invoke invoke{{"kv_fetch", zshell::Bytes{1, 2, 3}, "main", "http://zorvek.localhost"},
                        log.resolver()};
  ASSERT_TRUE(handle_invoke(invoke));
  ASSERT_TRUE(log.wait_for(1));
  EXPECT_EQ(log.entries()[0].settlement.json,
            json_string(arg_error("url",
                                  "command kv_fetch expected a value for key url but the IPC call used a "
                                  "bytes payload")));
}

// ---- The address rule and what reaches the exchange --------------------------------------

// An exchange that records its requests and answers each with `answer`.
struct StubExchange {
  // The callable captures `this`, so the StubExchange must outlive every call that uses the route.
  // It locks `mutex` because the runtime may call it from its own threads.
  KvFetchRoute route(std::string base_url = remote) {
    return {std::move(base_url),
            [this](std::string method, std::string url, std::optional<std::string> body,
                   std::optional<HeaderMap> headers) -> KvFetchOutcome {
              std::lock_guard lock(mutex);
              seen.push_back({url, method, body, headers});
              return answer;
            }};
  }
  std::mutex mutex;
  std::vector<KvFetchRequest> seen;
  // By default the stub answers 200 with no headers and an empty body, so calls resolve unless a
  // test sets another answer.
  KvFetchOutcome answer = KvFetchResponse{200, {}, ""};
};

// The runtime is local, so it is destroyed on return. The test first waits for the one settlement,
// so the call has finished before that happens.
zshell::Settlement settle_one(Json args, const KvFetchRoute &route) {
  SettlementLog log;
  zshell::Runtime runtime;
  auto invoke = make_invoke("kv_fetch", std::move(args), log);
  EXPECT_TRUE(handle_invoke(invoke, runtime, route));
  EXPECT_TRUE(log.wait_for(1));
  return log.entries().at(0).settlement;
}

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

std::string host() { return remote.substr(8, remote.size() - 9); }

struct AddressCase {
  std::string name;
  std::string url;
  bool relayed;
};

class KvFetchAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(KvFetchAddress, OnlyAddressesUnderTheServiceAreRelayed) {
  StubExchange exchange;
  const auto settlement = settle_one({{"url", GetParam().url}, {"method", "GET"}}, exchange.route());
  EXPECT_EQ(settlement.resolved, GetParam().relayed) << settlement.json;
  if (GetParam().relayed) {
    ASSERT_EQ(exchange.seen.size(), 1u);
    EXPECT_EQ(exchange.seen[0].url, GetParam().url);
  } else {
    EXPECT_EQ(settlement.json, json_string("nicht erlaubt"));
    EXPECT_TRUE(exchange.seen.empty());
  }
}

// The rule is a prefix match that includes the trailing slash and respects letter case. So the
// base without its slash is refused, and so is a capitalised scheme or host. A host that merely
// starts with the service's host is refused, and so is one followed by user information before
// another host. Plain http, a leading blank and the empty string are refused as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, KvFetchAddress,
    ::testing::Values(AddressCase{"exactly_the_base", remote, true},
                      AddressCase{"api_path", remote + "api/items?x=1", true},
                      AddressCase{"netlify_path", remote + ".netlify/functions/f", true},
                      AddressCase{"without_trailing_slash", remote.substr(0, remote.size() - 1), false},
                      AddressCase{"capital_scheme", "HTTPS://" + host() + "/", false},
                      AddressCase{"capital_host", "https://" + upper(host()) + "/", false},
                      AddressCase{"longer_host", "https://" + host() + ".evil.example/", false},
                      AddressCase{"user_information", "https://" + host() + "@evil.example/", false},
                      AddressCase{"plain_http", "http://" + host() + "/", false},
                      AddressCase{"leading_blank", " " + remote, false}, AddressCase{"empty", "", false}),
    [](const auto &info) { return info.param.name; });

TEST(KvFetch, PassesMethodUrlBodyAndHeadersToTheExchange) {
  StubExchange exchange;
  // The key "ignored" is not one of the command's keys. It does not cause a rejection and is not
  // passed on.
  settle_one({{"url", remote + "api/x"},
              {"method", "PUT"},
              {"body", "text"},
              {"headers", {{"x-a", "1"}, {"content-type", "text/plain"}}},
              {"ignored", 42}},
             exchange.route());
  ASSERT_EQ(exchange.seen.size(), 1u);
  const auto &seen = exchange.seen[0];
  EXPECT_EQ(seen.method, "PUT");
  EXPECT_EQ(seen.url, remote + "api/x");
  EXPECT_EQ(seen.body, "text");
  // HeaderMap is built here in an order different from the one the request used.
  EXPECT_EQ(seen.headers, (HeaderMap{{"content-type", "text/plain"}, {"x-a", "1"}}));
}

TEST(KvFetch, AbsentAndNullBodyAndHeadersMeanNone) {
  for (const Json &args :
       {Json{{"url", remote}, {"method", "POST"}},
        Json{{"url", remote}, {"method", "POST"}, {"body", nullptr}, {"headers", nullptr}}}) {
    StubExchange exchange;
    EXPECT_TRUE(settle_one(args, exchange.route()).resolved);
    ASSERT_EQ(exchange.seen.size(), 1u);
    EXPECT_EQ(exchange.seen[0].body, std::nullopt);
    EXPECT_EQ(exchange.seen[0].headers, std::nullopt);
  }
}

TEST(KvFetch, AnswerIsCompactJsonInTheOrderStatusHeadersBody) {
  StubExchange exchange;
  // The etag value holds a quote and a backslash, to check that both are escaped in the answer's
  // JSON.
  exchange.answer = KvFetchResponse{404, {{"content-type", "text/plain"}, {"etag", "\"v1\" \\"}}, "bm8="};
  const auto settlement = settle_one({{"url", remote}, {"method", "GET"}}, exchange.route());
  EXPECT_TRUE(settlement.resolved);
  // The keys appear as status, headers, body, which is not alphabetical order. Headers keep the
  // order of the exchange's answer.
  EXPECT_EQ(settlement.json,
            R"({"status":404,"headers":{"content-type":"text/plain","etag":"\"v1\" \\"},"body":"bm8="})");
}

TEST(KvFetch, EmptyAnswerHasEmptyHeadersAndBody) {
  StubExchange exchange;
  exchange.answer = KvFetchResponse{204, {}, ""};
  EXPECT_EQ(settle_one({{"url", remote}, {"method", "GET"}}, exchange.route()).json,
            R"({"status":204,"headers":{},"body":""})");
}

TEST(KvFetch, ExchangeFailureRejectsWithItsText) {
  StubExchange exchange;
  // A Failure from the exchange becomes a rejection whose reason is its text as a JSON string.
  exchange.answer = zshell::Failure{"https://x/: Dns Failed: no such host"};
  const auto settlement = settle_one({{"url", remote}, {"method", "GET"}}, exchange.route());
  EXPECT_FALSE(settlement.resolved);
  EXPECT_EQ(settlement.json, json_string("https://x/: Dns Failed: no such host"));
}

TEST(KvFetch, ShutdownUnderAWaitingCallRejectsWithTheCancellation) {
  SettlementLog log;
  std::promise<void> started;
  std::promise<void> release;
  auto released = release.get_future().share();
  // The callable reports `started` once it runs and then blocks until `release`. This holds the
  // call open while the runtime shuts down.
  KvFetchRoute route{remote, [&started, released](auto...) -> KvFetchOutcome {
                       started.set_value();
                       released.wait();
                       return KvFetchResponse{200, {}, ""};
                     }};
  {
    zshell::Runtime runtime;
    auto invoke = make_invoke("kv_fetch", {{"url", remote}, {"method", "GET"}}, log);
    ASSERT_TRUE(handle_invoke(invoke, runtime, route));
    // Waiting here means shutdown happens while the exchange is under way, not before the task has
    // started.
    started.get_future().wait();
    // Shutdown is called while the callable is still blocked, so it must not wait for that
    // callable to return.
    runtime.shutdown();
    // Unblocks the callable before the runtime is destroyed. Its later 200 answer adds no second
    // entry, as the size check shows.
    release.set_value();
  }
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(log.entries()[0].settlement.json, json_string("task 2 was cancelled"));
}

// ---- Through the real exchange to a local service ------------------------------------------

// The real exchange, reaching the service's host at a local TLS server that the test root vouches for.
KvFetchRoute local_service_route(const TestServer &server) {
  ExchangeTestOptions options{testkit::trust_with_test_root(),
                              {host() + ":443:127.0.0.1:" + std::to_string(server.port())}};
  return {remote, [options](std::string method, std::string url, std::optional<std::string> body,
                            std::optional<HeaderMap> headers) {
            return run_kv_fetch_request(std::move(method), std::move(url), std::move(body),
                                        std::move(headers), options);
          }};
}

TEST(KvFetchService, NotFoundResolves) {
  TestServer server(testkit::answer_with(http_response(404, {{"Content-Type", "text/plain"}}, "gone")),
                    {.transport = TestServer::Transport::tls});
  const auto settlement =
      settle_one({{"url", remote + "api/missing"}, {"method", "GET"}}, local_service_route(server));
  ASSERT_TRUE(settlement.resolved) << settlement.json;
  const auto answer = Json::parse(settlement.json);
  EXPECT_EQ(answer["status"], 404);
  // The server sent "Content-Type", but the answer is read with the key "content-type".
  EXPECT_EQ(answer["headers"]["content-type"], "text/plain");
  // The answer carries the body base64-encoded, as the fifty-call test confirms by decoding it.
  EXPECT_EQ(answer["body"], "Z29uZQ==");
}

// A TLS server that holds each answer until the test releases its path, or until
// `answer_all_at` requests have arrived.
class HeldAnswers {
 public:
  // An answer_all_at of 0 turns off the count rule, so each answer then waits only for its own
  // path to be released.
  explicit HeldAnswers(int answer_all_at = 0)
      : answer_all_at_(answer_all_at),
        server_([this](Connection &connection) { serve(connection); },
                {.transport = TestServer::Transport::tls}) {}

  void release(const std::string &path) {
    std::lock_guard lock(mutex_);
    released_.insert(path);
    changed_.notify_all();
  }
  bool wait_for_arrivals(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return arrived_ >= count; });
  }
  const TestServer &server() const { return server_; }

 private:
  void serve(Connection &connection) {
    auto request = connection.read_request();
    // A connection that closes without a full request is dropped, and it does not count as an
    // arrival.
    if (!request) return;
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    // Each wait gives up after 20 seconds, so a test that never releases a path still finishes
    // rather than hanging.
    changed_.wait_for(lock, 20s, [&] {
      return released_.count(request->target) > 0 || (answer_all_at_ > 0 && arrived_ >= answer_all_at_);
    });
    // The lock is released before writing, so a slow write cannot hold up other connections or
    // calls to release.
    lock.unlock();
    // The body echoes the request target, which lets a test tell which call each answer belongs
    // to.
    connection.write(http_response(200, {}, request->target));
  }

  const int answer_all_at_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  std::set<std::string> released_;
  // Declared last, so it is constructed after the mutex, condition variable and counters that its
  // handler uses. It is also destroyed before them, which stops the handlers first.
  TestServer server_;
};

TEST(KvFetchService, CallsSettleInTheOrderTheirExchangesEnd) {
  HeldAnswers service;
  SettlementLog log;
  // There is only one worker thread, yet both requests must reach the server while neither has
  // been answered. The wait for two arrivals checks exactly that.
  zshell::Runtime runtime({.worker_threads = 1});
  const auto route = local_service_route(service.server());
  auto first = make_invoke("kv_fetch", {{"url", remote + "first"}, {"method", "GET"}}, log, "first");
  auto second = make_invoke("kv_fetch", {{"url", remote + "second"}, {"method", "GET"}}, log, "second");
  ASSERT_TRUE(handle_invoke(first, runtime, route));
  ASSERT_TRUE(handle_invoke(second, runtime, route));
  ASSERT_TRUE(service.wait_for_arrivals(2));
  // The request target is "/second" because `remote` ends with a slash. Releasing it first should
  // make the second call settle first.
  service.release("/second");
  ASSERT_TRUE(log.wait_for(1));
  service.release("/first");
  ASSERT_TRUE(log.wait_for(2));
  const auto entries = log.entries();
  EXPECT_EQ(entries[0].tag, "second");
  EXPECT_EQ(entries[1].tag, "first");
  for (const auto &entry : entries) EXPECT_TRUE(entry.settlement.resolved) << entry.settlement.json;
}

TEST(KvFetchService, FiftyCallsAtOnceAllSettle) {
  constexpr int calls = 50;
  HeldAnswers service(calls);  // answers only once all fifty exchanges are under way
  SettlementLog log;
  zshell::Runtime runtime;
  const auto route = local_service_route(service.server());
  for (int i = 0; i < calls; ++i) {
    const std::string path = "api/call/" + std::to_string(i);
    // The tag is the request target, so each decoded answer body must equal its own entry's tag.
    auto invoke = make_invoke("kv_fetch", {{"url", remote + path}, {"method", "GET"}}, log, "/" + path);
    ASSERT_TRUE(handle_invoke(invoke, runtime, route));
  }
  ASSERT_TRUE(log.wait_for(calls));
  for (const auto &entry : log.entries()) {
    ASSERT_TRUE(entry.settlement.resolved) << entry.settlement.json;
    EXPECT_EQ(testkit::base64_decode(Json::parse(entry.settlement.json)["body"].get<std::string>()),
              entry.tag);
  }
  // All fifty exchanges are open together before any answer, so each one has its own connection.
  EXPECT_EQ(service.server().accepted_connections(), calls);
}

}  // namespace
}  // namespace zorvek
