// The HTTP exchange of kv_fetch against servers on loopback: what goes on the wire, redirects,
// decoding, header rules, the body limit, and each kind of failure.
#include "http_exchange.h"

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "test_helpers.h"
#include "test_server.h"
#include "test_tls.h"

namespace zorvek {
namespace {

using testing::HasSubstr;
using testing::StartsWith;
using zorvek::testkit::base64_decode;
using zorvek::testkit::Connection;
using zorvek::testkit::http_response;
using zorvek::testkit::ReceivedRequest;
using zorvek::testkit::TestServer;
using Fields = std::vector<std::pair<std::string, std::string>>;

ExchangeTestOptions with_test_root() { return {zorvek::testkit::trusted_pki().root_pem, {}}; }

KvFetchOutcome fetch(std::string method, std::string url, std::optional<std::string> body = std::nullopt,
                     std::optional<HeaderMap> headers = std::nullopt,
                     ExchangeTestOptions options = with_test_root()) {
  return run_kv_fetch_request(std::move(method), std::move(url), std::move(body), std::move(headers),
                              options);
}

std::string default_user_agent() {
  return std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
}

// A server that answers each path with a fixed response (404 for others) and keeps every request.
class Site {
 public:
  explicit Site(std::map<std::string, std::string> responses, TestServer::Options options = {})
      : responses_(std::move(responses)), server_([this](Connection &c) { serve(c); }, options) {}

  std::string url(std::string_view path = "/") const { return server_.url(path); }
  const TestServer &server() const { return server_; }
  std::vector<ReceivedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  ReceivedRequest only_request() const {
    auto all = requests();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? ReceivedRequest{} : all.front();
  }

 private:
  void serve(Connection &connection) {
    while (auto request = connection.read_request()) {
      std::string response;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(*request);
        const auto found = responses_.find(request->target);
        response = found != responses_.end() ? found->second : http_response(404, {}, "not here");
      }
      if (!connection.write(response)) return;
    }
  }

  std::map<std::string, std::string> responses_;
  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;
  TestServer server_;
};

std::string host_of(const TestServer &server) {
  return server.origin().substr(server.origin().find("//") + 2);
}

// ---- The request as written ----------------------------------------------------------------

TEST(ExchangeRequest, PlainGetIsWrittenWithTheClientsOwnHeaders) {
  Site site({{"/api/items?x=1", http_response(200, {}, "ok")}});
  auto answer = fetch("GET", site.url("/api/items?x=1"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(site.only_request().head,
            "GET /api/items?x=1 HTTP/1.1\r\n"
            "Host: " +
                host_of(site.server()) +
                "\r\n"
                "User-Agent: " +
                default_user_agent() +
                "\r\n"
                "Accept: */*\r\n"
                "accept-encoding: gzip\r\n"
                "\r\n");
}

TEST(ExchangeRequest, PageHeadersFollowTheClientsThenTheOfferThenTheLength) {
  Site site({{"/save", http_response(200)}});
  auto answer = fetch("POST", site.url("/save"), "{\"a\":1}",
                      HeaderMap{{"content-type", "application/json"}, {"x-b", "2"}, {"x-a", "1"}});
  ASSERT_TRUE(answer) << answer.error();
  const auto request = site.only_request();
  EXPECT_EQ(request.head,
            "POST /save HTTP/1.1\r\n"
            "Host: " +
                host_of(site.server()) +
                "\r\n"
                "User-Agent: " +
                default_user_agent() +
                "\r\n"
                "Accept: */*\r\n"
                "content-type: application/json\r\n"
                "x-a: 1\r\n"
                "x-b: 2\r\n"
                "accept-encoding: gzip\r\n"
                "Content-Length: 7\r\n"
                "\r\n");
  EXPECT_EQ(request.body, "{\"a\":1}");
}

}  // namespace
}  // namespace zorvek
