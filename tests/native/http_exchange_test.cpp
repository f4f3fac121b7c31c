// The HTTP exchange of kv_fetch against servers on loopback: what goes on the wire, redirects,
// decoding, header rules, the body limit, and each kind of failure.
#include "http_exchange.h"

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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

// Options that trust the test root certificate, with the second member left empty, so TLS test
// servers can be reached.
ExchangeTestOptions with_test_root() { return {zorvek::testkit::trust_with_test_root(), {}}; }

// Every test goes through this wrapper, so each call trusts the test root unless the test passes
// other options.
KvFetchOutcome fetch(std::string method, std::string url, std::optional<std::string> body = std::nullopt,
                     std::optional<HeaderMap> headers = std::nullopt,
                     ExchangeTestOptions options = with_test_root()) {
  return run_kv_fetch_request(std::move(method), std::move(url), std::move(body), std::move(headers),
                              options);
}

// Read from the linked libcurl at run time, so the expected User-Agent follows whatever library
// version the test runs against.
std::string default_user_agent() {
  return std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
}

// A server that answers each path with a fixed response (404 for others) and keeps every request.
class Site {
 public:
  // Each response is keyed by the exact request target, query included. Any target not in the map
  // gets a 404.
  explicit Site(std::map<std::string, std::string> responses, TestServer::Options options = {})
      : responses_(std::move(responses)), server_([this](Connection &c) { serve(c); }, options) {}

  std::string url(std::string_view path = "/") const { return server_.url(path); }
  const TestServer &server() const { return server_; }
  std::vector<ReceivedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Returns an empty request when none arrived, so the caller never reads front() of an empty
  // vector; the count check has already flagged the failure.
  ReceivedRequest only_request() const {
    auto all = requests();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? ReceivedRequest{} : all.front();
  }

 private:
  // Keeps reading requests on one connection until none is left. The response is copied under the
  // lock and written after it is released, so a slow write does not block requests() on the test
  // thread.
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
  // Declared last so it is built after, and destroyed before, the members that serve() uses from
  // the server's handler.
  TestServer server_;
};

std::string host_of(const TestServer &server) {
  return server.origin().substr(server.origin().find("//") + 2);
}

// The client's own lines after the request line: Host, User-Agent, Accept.
std::string client_headers(const Site &site) {
  // The client's capitalised names come first, then the page's headers, then a lower-case
  // accept-encoding, as the tests below expect.
  return "Host: " + host_of(site.server()) + "\r\nUser-Agent: " + default_user_agent() +
         "\r\nAccept: */*\r\n";
}

// ---- The request as written ----------------------------------------------------------------

TEST(ExchangeRequest, PlainGetIsWrittenWithTheClientsOwnHeaders) {
  Site site({{"/api/items?x=1", http_response(200, {}, "ok")}});
  auto answer = fetch("GET", site.url("/api/items?x=1"));
  ASSERT_TRUE(answer) << answer.error();
  // A GET with no body carries no Content-Length. The gzip offer is the last field before the
  // blank line.
  EXPECT_EQ(site.only_request().head, "GET /api/items?x=1 HTTP/1.1\r\n" + client_headers(site) +
                                          "accept-encoding: gzip\r\n"
                                          "\r\n");
}

TEST(ExchangeRequest, PageHeadersFollowTheClientsThenTheOfferThenTheLength) {
  Site site({{"/save", http_response(200)}});
  auto answer = fetch("POST", site.url("/save"), "{\"a\":1}",
                      HeaderMap{{"content-type", "application/json"}, {"x-b", "2"}, {"x-a", "1"}});
  ASSERT_TRUE(answer) << answer.error();
  const auto request = site.only_request();
  // The page's headers appear in name order (content-type, x-a, x-b), not in the order given.
  // Content-Length is 7 because the body has seven bytes.
  EXPECT_EQ(request.head, "POST /save HTTP/1.1\r\n" + client_headers(site) +
                              "content-type: application/json\r\n"
                              "x-a: 1\r\n"
                              "x-b: 2\r\n"
                              "accept-encoding: gzip\r\n"
                              "Content-Length: 7\r\n"
                              "\r\n");
  EXPECT_EQ(request.body, "{\"a\":1}");
}

TEST(ExchangeRequest, PageUserAgentAndAcceptReplaceTheClientsOwn) {
  Site site({{"/", http_response(200)}});
  ASSERT_TRUE(fetch("GET", site.url(), std::nullopt,
                    HeaderMap{{"user-agent", "Page/1.0"}, {"accept", "text/plain"}}));
  const auto request = site.only_request();
  // The page's accept and user-agent take the place of the client's Accept and User-Agent rather
  // than being added beside them, and appear in name order after Host.
  EXPECT_THAT(request.header_names(),
              ::testing::ElementsAre("Host", "accept", "user-agent", "accept-encoding"));
  EXPECT_EQ(request.header("user-agent"), "Page/1.0");
  EXPECT_EQ(request.header("accept"), "text/plain");
}

struct OfferCase {
  const char *name;
  HeaderMap headers;
  std::optional<std::string> accept_encoding;  // as received
};

class GzipOffer : public ::testing::TestWithParam<OfferCase> {};

TEST_P(GzipOffer, IsMadeUnlessThePageSetsAcceptEncodingOrRange) {
  Site site({{"/", http_response(200)}});
  ASSERT_TRUE(fetch("GET", site.url(), std::nullopt, GetParam().headers));
  const auto request = site.only_request();
  // An empty expected value means no accept-encoding field may arrive at all, as with a Range
  // request.
  EXPECT_EQ(request.header("accept-encoding"), GetParam().accept_encoding);
  int offers = 0;
  // Counted without regard to case, so a page field "Accept-Encoding" plus the client's own offer
  // would show up here as two.
  for (const auto &name : request.header_names()) offers += strcasecmp(name.c_str(), "accept-encoding") == 0;
  EXPECT_LE(offers, 1);
}

// A page accept-encoding in any case replaces the offer. A range in any case suppresses it. An
// unrelated name such as x-encoding leaves the gzip offer in place.
INSTANTIATE_TEST_SUITE_P(
    Cases, GzipOffer,
    ::testing::Values(OfferCase{"none", {}, "gzip"}, OfferCase{"br", {{"accept-encoding", "br"}}, "br"},
                      OfferCase{"capitalised", {{"Accept-Encoding", "identity"}}, "identity"},
                      OfferCase{"range", {{"range", "bytes=0-9"}}, std::nullopt},
                      OfferCase{"capitalised_range", {{"Range", "bytes=5-"}}, std::nullopt},
                      OfferCase{"other", {{"x-encoding", "br"}}, "gzip"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ExchangeRequest, HostAndContentLengthFromThePageAreNeverSent) {
  Site site({{"/", http_response(200)}});
  ASSERT_TRUE(fetch("POST", site.url(), "abc",
                    HeaderMap{{"HOST", "evil.example"}, {"Content-Length", "999"}, {"x-ok", "1"}}));
  const auto request = site.only_request();
  // The page's "HOST" and "Content-Length: 999" are both dropped. The server sees the real host
  // and the body's actual three bytes.
  EXPECT_EQ(request.header("host"), host_of(site.server()));
  EXPECT_EQ(request.header("content-length"), "3");
  EXPECT_THAT(request.header_names(), ::testing::ElementsAre("Host", "User-Agent", "Accept", "x-ok",
                                                             "accept-encoding", "Content-Length"));
}

struct LengthCase {
  const char *name;
  const char *method;
  std::optional<std::string> body;
  std::optional<std::string> content_length;
};

class ContentLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ContentLength, IsSentExactlyWhenThereIsABody) {
  const auto &c = GetParam();
  Site site({{"/", http_response(200)}});
  ASSERT_TRUE(fetch(c.method, site.url(), c.body));
  const auto request = site.only_request();
  EXPECT_EQ(request.method, c.method);
  EXPECT_EQ(request.header("content-length"), c.content_length);
  EXPECT_EQ(request.header("transfer-encoding"), std::nullopt);
  EXPECT_EQ(request.header("expect"), std::nullopt);
  EXPECT_EQ(request.header("content-type"), std::nullopt);
  // The 200,000-byte case checks that a large body is still sent whole with a plain length, with
  // no Expect or chunked transfer.
  EXPECT_EQ(request.body, c.body.value_or(""));
}

// A missing body sends no length even for POST. An empty body sends "0". A GET may carry a body.
// "Größe" counts 7 bytes in UTF-8, because ö and ß take two bytes each.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContentLength,
    ::testing::Values(LengthCase{"get_without_body", "GET", std::nullopt, std::nullopt},
                      LengthCase{"post_without_body", "POST", std::nullopt, std::nullopt},
                      LengthCase{"delete_without_body", "DELETE", std::nullopt, std::nullopt},
                      LengthCase{"empty_body", "POST", "", "0"}, LengthCase{"get_with_body", "GET", "q", "1"},
                      LengthCase{"utf8_body", "PUT", "Größe", "7"},
                      LengthCase{"large_body", "POST", std::string(200'000, 'x'), "200000"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ExchangeRequest, MethodIsWrittenUnchanged) {
  Site site({{"/", http_response(200)}});
  ASSERT_TRUE(fetch("patch", site.url()));
  // The lower-case method is not upper-cased on the wire. Compare the redirect case, where a
  // followed "get" becomes "GET".
  EXPECT_EQ(site.only_request().method, "patch");
}

TEST(ExchangeRequest, HostCarriesNoDefaultPort) {
  Site site({{"/x", http_response(200)}});
  ExchangeTestOptions options = with_test_root();
  // The entry sends relay.example on port 80 to the loopback server, so the request can be made to
  // a default-port address.
  options.connect_to = {"relay.example:80:127.0.0.1:" + std::to_string(site.server().port())};
  auto answer = fetch("GET", "http://relay.example/x", std::nullopt, std::nullopt, options);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(site.only_request().header("host"), "relay.example");
}

TEST(ExchangeRequest, HostOfAnIpv6AddressCarriesItsPort) {
  Site site({{"/", http_response(200)}}, {.ipv6 = true});
  ASSERT_TRUE(fetch("GET", site.url()));
  // An IPv6 literal keeps its brackets, and a non-default port stays in Host.
  EXPECT_EQ(site.only_request().header("host"), "[::1]:" + std::to_string(site.server().port()));
}

TEST(ExchangeRequest, EmptyQueryAndFragmentAreNotWritten) {
  Site site({{"/p", http_response(200)}});
  ASSERT_TRUE(fetch("GET", site.url("/p?#part")));
  // "?" with nothing after it and the fragment are both left out of the request target.
  EXPECT_EQ(site.only_request().target, "/p");
}

TEST(ExchangeRequest, EmptyHeaderValueIsSent) {
  Site site({{"/", http_response(200)}});
  ASSERT_TRUE(fetch("GET", site.url(), std::nullopt, HeaderMap{{"x-empty", ""}}));
  EXPECT_EQ(site.only_request().header("x-empty"), "");
}

TEST(ExchangeRequest, TwoCallsOpenTwoConnections) {
  Site site({{"/", http_response(200)}});
  ASSERT_TRUE(fetch("GET", site.url()));
  ASSERT_TRUE(fetch("GET", site.url()));
  // Each call uses its own connection; nothing is kept open between calls.
  EXPECT_EQ(site.server().accepted_connections(), 2);
}

struct BadRequestCase {
  const char *name;
  std::string method;
  HeaderMap headers;
  std::string error;
};

class BadRequest : public ::testing::TestWithParam<BadRequestCase> {};

TEST_P(BadRequest, FailsBeforeAnyConnection) {
  const auto &c = GetParam();
  Site site({{"/", http_response(200)}});
  auto answer = fetch(c.method, site.url(), std::nullopt, c.headers);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), c.error);
  // The check fails before any connect, so the server has accepted nothing.
  EXPECT_EQ(site.server().accepted_connections(), 0);
}

// A value outside printable ASCII (umlaut or control byte), a line break in a value, a name with a
// blank, colon, or nothing in it, and a method with a blank, a line break, or nothing in it are
// each rejected. The error quotes the offending header or method.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadRequest,
    ::testing::Values(
        BadRequestCase{
            "umlaut", "GET", {{"x-file", "Größe.txt"}}, "Bad Header: invalid header 'x-file: Größe.txt'"},
        BadRequestCase{"control", "GET", {{"x-a", "a\x01"}}, "Bad Header: invalid header 'x-a: a\x01'"},
        BadRequestCase{"line_break",
                       "GET",
                       {{"x-a", "1\r\nx-injected: 1"}},
                       "Bad Header: invalid header 'x-a: 1\r\nx-injected: 1'"},
        BadRequestCase{"name_blank", "GET", {{"x a", "1"}}, "Bad Header: invalid header 'x a: 1'"},
        BadRequestCase{"name_empty", "GET", {{"", "1"}}, "Bad Header: invalid header ': 1'"},
        BadRequestCase{"name_colon", "GET", {{"x:y", "1"}}, "Bad Header: invalid header 'x:y: 1'"},
        BadRequestCase{"method_blank", "GET /admin", {}, "Bad Header: invalid method 'GET /admin'"},
        BadRequestCase{"method_line_break", "GET\r\nX:", {}, "Bad Header: invalid method 'GET\r\nX:'"},
        BadRequestCase{"method_empty", "", {}, "Bad Header: invalid method ''"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ExchangeRequest, SkippedHeadersAreNotChecked) {
  Site site({{"/", http_response(200)}});
  // The host field is dropped before the checks run, so its control byte does not fail the
  // request.
  EXPECT_TRUE(fetch("GET", site.url(), std::nullopt, HeaderMap{{"host", "bad\x01"}}));
}

// ---- Addresses -----------------------------------------------------------------------------

TEST(ExchangeAddress, OnlyHttpAndHttpsAreSpoken) {
  for (const char *url :
       {"ftp://127.0.0.1/x", "file:///etc/passwd", "gopher://127.0.0.1:70/", "ws://127.0.0.1/"}) {
    auto answer = fetch("GET", url);
    ASSERT_FALSE(answer) << url;
    // The error is the address itself followed by ": Unknown Scheme".
    EXPECT_EQ(answer.error(), std::string(url) + ": Unknown Scheme");
  }
}

TEST(ExchangeAddress, SchemeLetterCaseDoesNotMatter) {
  Site site({{"/", http_response(200)}});
  auto url = site.url();
  // Rewrites the leading "http" as "HTTP", so the address differs from the server's only in the
  // case of its scheme.
  url.replace(0, 4, "HTTP");
  EXPECT_TRUE(fetch("GET", url));
}

TEST(ExchangeAddress, MalformedAddressIsABadUrl) {
  for (const char *url : {"no address", "http://[::1/", "/relative/path"}) {
    auto answer = fetch("GET", url);
    ASSERT_FALSE(answer) << url;
    EXPECT_THAT(answer.error(), StartsWith(std::string(url) + ": Bad URL: ")) << url;
  }
}

// ---- Redirects -----------------------------------------------------------------------------

std::string redirect(int status, const std::string &location) {
  return http_response(status, {{"Location", location}}, "moved");
}

struct RedirectCase {
  const char *name;
  int status;
  const char *method;
  std::optional<std::string> next_method;  // nothing: the redirect is the answer
};

class RedirectRule : public ::testing::TestWithParam<RedirectCase> {};

TEST_P(RedirectRule, FollowsWithTheMethodItAllows) {
  const auto &c = GetParam();
  Site site({{"/from", redirect(c.status, "/to")}, {"/to", http_response(200, {}, "arrived")}});
  auto answer = fetch(c.method, site.url("/from"), "payload",
                      HeaderMap{{"x-keep", "1"}, {"cookie", "a=1"}, {"Authorization", "Basic eA=="}});
  ASSERT_TRUE(answer) << answer.error();
  const auto requests = site.requests();
  // When the rule declines to follow, the 3xx response itself is the answer, with its status, body
  // and location header.
  if (!c.next_method) {
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(base64_decode(answer->body), "moved");
    EXPECT_EQ(answer->headers.at("location"), "/to");
    return;
  }
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(answer->status, 200);
  // A followed HEAD still returns an empty body.
  EXPECT_EQ(base64_decode(answer->body), c.method == std::string("HEAD") ? "" : "arrived");
  const auto &next = requests[1];
  EXPECT_EQ(next.method, *c.next_method);
  EXPECT_EQ(next.target, "/to");
  // A followed redirect drops the body, its length, cookie and authorization. It keeps other page
  // headers and makes the gzip offer again.
  EXPECT_EQ(next.body, "");
  EXPECT_EQ(next.header("content-length"), std::nullopt);
  EXPECT_EQ(next.header("cookie"), std::nullopt);
  EXPECT_EQ(next.header("authorization"), std::nullopt);
  EXPECT_EQ(next.header("x-keep"), "1");
  EXPECT_EQ(next.header("accept-encoding"), "gzip");
}

// 301 and 302 turn POST into GET, and 303 turns PUT into GET. 307 and 308 keep GET, HEAD and
// OPTIONS but are not followed for POST or DELETE. A lower-case "get" is followed as "GET". 300,
// 305 and 399 are answers, not redirects.
INSTANTIATE_TEST_SUITE_P(Cases, RedirectRule,
                         ::testing::Values(RedirectCase{"r301_post", 301, "POST", "GET"},
                                           RedirectCase{"r302_post", 302, "POST", "GET"},
                                           RedirectCase{"r303_put", 303, "PUT", "GET"},
                                           RedirectCase{"r302_get", 302, "GET", "GET"},
                                           RedirectCase{"r301_head", 301, "HEAD", "HEAD"},
                                           RedirectCase{"r302_lowercase_get", 302, "get", "GET"},
                                           RedirectCase{"r307_get", 307, "GET", "GET"},
                                           RedirectCase{"r308_options", 308, "OPTIONS", "OPTIONS"},
                                           RedirectCase{"r307_post", 307, "POST", std::nullopt},
                                           RedirectCase{"r308_delete", 308, "DELETE", std::nullopt},
                                           RedirectCase{"r300", 300, "GET", std::nullopt},
                                           RedirectCase{"r305", 305, "GET", std::nullopt},
                                           RedirectCase{"r399_not_a_candidate", 399, "GET", std::nullopt}),
                         [](const auto &info) { return std::string(info.param.name); });

// A chain /r1 → /r2 → … → /r<count> → /end of 302 redirects.
std::map<std::string, std::string> redirect_chain(int count) {
  std::map<std::string, std::string> responses;
  for (int i = 1; i <= count; ++i) {
    // The last link points at /end. With count 2, for example, /r1 leads to /r2, /r2 to /end, and
    // /end answers 200.
    responses["/r" + std::to_string(i)] = redirect(302, i == count ? "/end" : "/r" + std::to_string(i + 1));
  }
  responses["/end"] = http_response(200, {}, "end");
  return responses;
}

TEST(ExchangeRedirect, FourAreFollowed) {
  Site site(redirect_chain(4));
  auto answer = fetch("GET", site.url("/r1"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(base64_decode(answer->body), "end");
  // Four redirects plus the final page make five requests.
  EXPECT_EQ(site.requests().size(), 5u);
}

TEST(ExchangeRedirect, FifthCandidateFails) {
  Site site(redirect_chain(5));
  auto answer = fetch("GET", site.url("/r1"));
  ASSERT_FALSE(answer);
  // The fifth redirect response is what fails. The error names /r5, whose answer was that fifth
  // redirect, and no sixth request is made.
  EXPECT_EQ(answer.error(), site.url("/r5") + ": Too Many Redirects: reached max redirects (5)");
  EXPECT_EQ(site.requests().size(), 5u);
}

TEST(ExchangeRedirect, FifthCandidateFailsEvenWithoutLocation) {
  auto responses = redirect_chain(4);
  // The 304 at /end is the fifth redirect status. It counts toward the limit even though it has no
  // location.
  responses["/end"] = http_response(304);
  Site site(responses);
  auto answer = fetch("GET", site.url("/r1"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), site.url("/end") + ": Too Many Redirects: reached max redirects (5)");
}

TEST(ExchangeRedirect, CandidateWithoutLocationIsTheAnswer) {
  Site site({{"/", http_response(304, {{"ETag", "\"v1\""}})}});
  auto answer = fetch("GET", site.url());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 304);
  EXPECT_EQ(answer->body, "");
  // Response header names come back in lower case ("etag" for "ETag").
  EXPECT_EQ(answer->headers.at("etag"), "\"v1\"");
}

TEST(ExchangeRedirect, RelativeLocationIsResolvedAgainstTheCurrentAddress) {
  // "../d?x=1" against "/a/b/c": the base directory is "/a/b/", ".." takes it to "/a/", and
  // "d?x=1" is appended, giving "/a/d?x=1".
  Site site({{"/a/b/c", redirect(302, "../d?x=1")}, {"/a/d?x=1", http_response(200, {}, "d")}});
  auto answer = fetch("GET", site.url("/a/b/c"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(base64_decode(answer->body), "d");
}

// An empty location names the current address itself; the second visit there is the answer.
TEST(ExchangeRedirect, EmptyLocationResolvesToTheCurrentAddress) {
  for (const std::string location : {"", "  "}) {
    // Atomic because the handler runs on the server's own thread while the test reads the count.
    std::atomic<int> visits = 0;
    TestServer server([&](Connection &connection) {
      while (auto request = connection.read_request()) {
        const bool first = visits++ == 0;
        if (!connection.write(first ? redirect(302, location) : http_response(200, {}, request->target)))
          return;
      }
    });
    auto answer = fetch("GET", server.url("/a/b?q=1"));
    ASSERT_TRUE(answer) << '"' << location << "\" " << answer.error();
    // The server echoes the second request's target, showing that the query is kept when the
    // location is empty or blank.
    EXPECT_EQ(base64_decode(answer->body), "/a/b?q=1") << '"' << location << '"';
    EXPECT_EQ(visits, 2);
  }
}

TEST(ExchangeRedirect, LeadsToAnyHostAndFromHttpsToHttp) {
  Site plain({{"/there", http_response(200, {}, "plain")}});
  Site secure({{"/", redirect(301, plain.url("/there"))}}, {.transport = TestServer::Transport::tls});
  auto answer = fetch("GET", secure.url(), std::nullopt, HeaderMap{{"x-keep", "1"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(base64_decode(answer->body), "plain");
  // The page's own header crosses both to another host and from TLS to plain HTTP.
  EXPECT_EQ(plain.only_request().header("x-keep"), "1");
}

TEST(ExchangeRedirect, LocationWithAnotherSchemeIsRefused) {
  Site site({{"/", redirect(302, "ftp://127.0.0.1/file")}});
  auto answer = fetch("GET", site.url());
  ASSERT_FALSE(answer);
  // Unlike a bad URL, the error names the refused location, not the address that sent it.
  EXPECT_EQ(answer.error(), "ftp://127.0.0.1/file: Unknown Scheme");
}

// The location is resolved before the status and method decide whether to follow it, so it
// fails the exchange also where the response would otherwise be the answer.
TEST(ExchangeRedirect, UnresolvableLocationIsABadRedirection) {
  const std::pair<int, const char *> cases[] = {{302, "GET"}, {307, "POST"}, {300, "GET"}, {304, "GET"}};
  for (const auto &[status, method] : cases) {
    Site site({{"/", redirect(status, "http://[::1")}});
    auto answer = fetch(method, site.url());
    ASSERT_FALSE(answer) << status << ' ' << method;
    // The error names the address that sent the redirect, with the bad location after "Bad
    // redirection: ". This holds for every status and method listed, including 304.
    EXPECT_EQ(answer.error(), site.url() + ": Bad URL: Bad redirection: http://[::1")
        << status << ' ' << method;
  }
}

// Another scheme is refused only where the redirect would be followed.
TEST(ExchangeRedirect, LocationWithAnotherSchemeIsTheAnswerWhereNotFollowed) {
  Site site({{"/", redirect(307, "ftp://127.0.0.1/file")}});
  auto answer = fetch("POST", site.url(), "payload");
  // 307 with POST is not followed, so the ftp location stays in the answer.
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 307);
  EXPECT_EQ(answer->headers.at("location"), "ftp://127.0.0.1/file");
}

// ---- The answer ----------------------------------------------------------------------------

TEST(ExchangeAnswer, ErrorStatusesAreAnswers) {
  for (int status : {404, 500}) {
    Site site({{"/", http_response(status, {{"Content-Type", "text/plain"}}, "sorry")}});
    auto answer = fetch("GET", site.url());
    ASSERT_TRUE(answer) << answer.error();
    // 404 and 500 come back as answers, not failures, with their body and headers.
    EXPECT_EQ(answer->status, status);
    EXPECT_EQ(base64_decode(answer->body), "sorry");
    EXPECT_EQ(answer->headers.at("content-type"), "text/plain");
  }
}

TEST(ExchangeAnswer, BodyIsStandardBase64WithPadding) {
  const std::string bytes("\xfb\xff\x00\x01", 4);
  Site site({{"/", http_response(200, {}, bytes)}});
  auto answer = fetch("GET", site.url());
  ASSERT_TRUE(answer) << answer.error();
  // The expected text uses both "+" and "/" and ends in "==" padding, which rules out the URL-safe
  // alphabet and unpadded output.
  EXPECT_EQ(answer->body, "+/8AAQ==");
}

TEST(ExchangeAnswer, HeadersFollowTheFirstFieldAndPlainTextRules) {
  Site site({{"/", http_response(200, {{"X-Dup", "first"},
                                       {"x-dup", "second"},
                                       {"Set-Cookie", "a=1"},
                                       {"Set-Cookie", "b=2"},
                                       {"Content-Disposition", "attachment; filename=\"Größe.txt\""},
                                       {"content-disposition", "attachment"},
                                       {"X-Padded", "  spaced out \t"},
                                       {"X-Unicode-Padded", "\u00A0\u2003spaced out\u3000\u2028"},
                                       {"X-Unicode-Padded-Text", "\u00A0Gr\u00F6\u00DFe "},
                                       {"X-Empty", ""},
                                       {"X-Control", "a\x01z"},
                                       {"X-Mixed-Case", "Kept As Is"}})}});
  auto answer = fetch("GET", site.url());
  ASSERT_TRUE(answer) << answer.error();
  // Duplicate names keep only the first field, ignoring case. Set-Cookie keeps only "a=1". Values
  // are trimmed of ASCII and Unicode blanks. A field whose value has a control byte or non-ASCII
  // text inside is left out. Content-disposition is absent even though its second field is plain,
  // so the first field decides for its name.
  EXPECT_EQ(answer->headers, (HeaderMap{{"content-length", "0"},
                                        {"set-cookie", "a=1"},
                                        {"x-dup", "first"},
                                        {"x-empty", ""},
                                        {"x-mixed-case", "Kept As Is"},
                                        {"x-padded", "spaced out"},
                                        {"x-unicode-padded", "spaced out"}}));
}

Fields numbered_fields(int count) {
  Fields fields;
  for (int i = 0; i < count; ++i) fields.emplace_back("X-Field-" + std::to_string(i), "v");
  return fields;
}

TEST(ExchangeAnswer, HundredHeaderFieldsAreRead) {
  // The Content-Length field added to the response brings the total to 100.
  Site site({{"/", http_response(200, numbered_fields(99))}});  // and Content-Length
  auto answer = fetch("GET", site.url());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->headers.size(), 100u);
}

TEST(ExchangeAnswer, HundredAndOneHeaderFieldsFail) {
  // One hundred numbered fields plus Content-Length make 101, one over the limit.
  Site site({{"/", http_response(200, numbered_fields(100))}});
  auto answer = fetch("GET", site.url());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), site.url() + ": Bad Header: more than 100 header fields");
}

// A line of the head longer than the client holds fails with its own header-size failure, not as
// an out-of-memory error.
TEST(ExchangeAnswer, OversizedHeaderLineFails) {
  const std::pair<const char *, std::size_t> cases[] = {{"X-Huge", 1'000'000}, {"Location", 200'000}};
  for (const auto &[name, size] : cases) {
    Site site({{"/", http_response(302, {{name, std::string(size, 'a')}})}});
    auto answer = fetch("GET", site.url());
    ASSERT_FALSE(answer) << name;
    // 102,400 bytes is 100 KiB. Both the 1,000,000-byte field and the 200,000-byte Location exceed
    // it.
    EXPECT_EQ(answer.error(), site.url() + ": Bad Header: response header line longer than 102400 bytes");
  }
  TestServer server(zorvek::testkit::answer_with("HTTP/1.1 200 " + std::string(300'000, 'O') + "\r\n\r\n"));
  auto answer = fetch("GET", server.url());
  ASSERT_FALSE(answer);
  // An oversized status line fails as Bad Status rather than Bad Header.
  EXPECT_EQ(answer.error(), server.url() + ": Bad Status: response header line longer than 102400 bytes");
}

TEST(ExchangeAnswer, HeadAnswerHasNoBody) {
  // The head announces 1000 bytes, but no body is sent because none is read for HEAD.
  Site site({{"/", std::string("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n")}});
  auto answer = fetch("HEAD", site.url());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->body, "");
  EXPECT_EQ(answer->headers.at("content-length"), "1000");
}

TEST(ExchangeAnswer, InformationalResponseIsSkipped) {
  Site site(
      {{"/", "HTTP/1.1 100 Continue\r\nX-Early: 1\r\n\r\n" + http_response(200, {{"X-Late", "2"}}, "ok")}});
  auto answer = fetch("GET", site.url());
  ASSERT_TRUE(answer) << answer.error();
  // Headers of the 100 Continue are not merged into the final answer's headers.
  EXPECT_EQ(answer->headers.count("x-early"), 0u);
  EXPECT_EQ(answer->headers.at("x-late"), "2");
}

struct EncodingCase {
  const char *name;
  const char *encoding;
  bool decoded;
};

class ContentEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(ContentEncoding, OnlyGzipIsDecoded) {
  const auto &c = GetParam();
  const std::string text = "Zorvek says hello. Zorvek says hello. Zorvek says hello.";
  // The "GZIP" case is also sent compressed, so it checks that upper-case GZIP is passed through
  // still compressed.
  const std::string wire =
      c.decoded || std::string(c.encoding) == "GZIP" ? zorvek::testkit::gzip_compress(text) : text;
  Site site({{"/", http_response(200, {{"Content-Encoding", c.encoding}, {"X-Other", "1"}}, wire)}});
  auto answer = fetch("GET", site.url());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->headers.at("x-other"), "1");
  if (c.decoded) {
    EXPECT_EQ(base64_decode(answer->body), text);
    EXPECT_EQ(answer->headers.count("content-encoding"), 0u);
    // Once the body is decoded, the encoding and length no longer describe it, so both are
    // removed.
    EXPECT_EQ(answer->headers.count("content-length"), 0u);
  } else {
    EXPECT_EQ(base64_decode(answer->body), wire);
    EXPECT_EQ(answer->headers.at("content-encoding"), c.encoding);
    // When not decoded, the length still matches the bytes as sent.
    EXPECT_EQ(answer->headers.at("content-length"), std::to_string(wire.size()));
  }
}

// "gzip" and "x-gzip" are decoded, as is " gzip " after trimming. "GZIP", "br" and "deflate" are
// passed through.
INSTANTIATE_TEST_SUITE_P(Cases, ContentEncoding,
                         ::testing::Values(EncodingCase{"gzip", "gzip", true},
                                           EncodingCase{"x_gzip", "x-gzip", true},
                                           EncodingCase{"padded_gzip", " gzip ", true},
                                           EncodingCase{"capital_gzip", "GZIP", false},
                                           EncodingCase{"br", "br", false},
                                           EncodingCase{"deflate", "deflate", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ExchangeAnswer, BrotliAnswerToABrotliRequestPassesThrough) {
  const std::string brotli_bytes("\x8b\x02\x80hello\x03", 9);
  Site site({{"/", http_response(200, {{"Content-Encoding", "br"}}, brotli_bytes)}});
  auto answer = fetch("GET", site.url(), std::nullopt, HeaderMap{{"accept-encoding", "br"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(site.only_request().header("accept-encoding"), "br");
  EXPECT_EQ(base64_decode(answer->body), brotli_bytes);
  EXPECT_EQ(answer->headers.at("content-encoding"), "br");
}

TEST(ExchangeAnswer, ChunkedGzipBodyIsDecoded) {
  const std::string text(100'000, 'z');
  const std::string gz = zorvek::testkit::gzip_compress(text);
  std::string chunked;
  // Splits the gzip bytes into seven-byte chunks, each preceded by its length in hex.
  for (std::size_t at = 0; at < gz.size(); at += 7) {
    const auto piece = gz.substr(at, 7);
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    chunked += size + piece + "\r\n";
  }
  // A zero-length chunk ends the body. The trailer after it is expected not to appear among the
  // answer's headers.
  chunked += "0\r\nX-Trailer: t\r\n\r\n";
  Site site({{"/", http_response(200, {{"Content-Encoding", "gzip"}, {"Transfer-Encoding", "chunked"}},
                                 chunked, false)}});
  auto answer = fetch("GET", site.url());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(base64_decode(answer->body), text);
  EXPECT_EQ(answer->headers.count("x-trailer"), 0u);
}

// Answers with a head announcing `length` body bytes of 'a', and writes them.
TestServer::Handler long_body(std::size_t length, Fields fields = {}) {
  return [length, fields](Connection &connection) {
    if (!connection.read_request()) return;
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n";
    for (const auto &[name, value] : fields) head += name + ": " + value + "\r\n";
    if (!connection.write(head + "\r\n")) return;
    // Writes one-MiB blocks (1,048,576 bytes), with the last block cut to what remains. For
    // 70,000,000 bytes that is 66 full blocks and one of 793,984. The loop stops as soon as a
    // write fails.
    const std::string block(1 << 20, 'a');
    for (std::size_t sent = 0; sent < length; sent += block.size()) {
      if (!connection.write(std::string_view(block).substr(0, std::min(block.size(), length - sent)))) return;
    }
  };
}

TEST(ExchangeAnswer, BodyIsCutAt64MiBWithoutError) {
  TestServer server(long_body(70'000'000));
  auto answer = fetch("GET", server.url());
  ASSERT_TRUE(answer) << answer.error();
  // The limit is 67,108,864 bytes, so its padded base64 length is (67,108,866 / 3) * 4 =
  // 89,478,488 characters.
  EXPECT_EQ(answer->body.size(), (max_response_body_bytes + 2) / 3 * 4);
  const auto body = base64_decode(answer->body);
  EXPECT_EQ(body.size(), 67'108'864u);
  EXPECT_EQ(body.find_first_not_of('a'), std::string::npos);
}

TEST(ExchangeAnswer, DecodedBodyIsCutAt64MiB) {
  // Seventy million zero bytes compress to a small body. The cut applies to the decoded size, not
  // to the bytes received.
  const std::string gz = zorvek::testkit::gzip_compress(std::string(70'000'000, '\0'));
  Site site({{"/", http_response(200, {{"Content-Encoding", "gzip"}}, gz)}});
  auto answer = fetch("GET", site.url());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(base64_decode(answer->body).size(), 67'108'864u);
}

// ---- Failures ------------------------------------------------------------------------------

TEST(ExchangeFailure, ConnectionRefused) {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The address is left at port 0, so the bind below gets a free port from the system, and
  // getsockname reads that port back.
  socklen_t length = sizeof address;
  ::bind(probe, reinterpret_cast<sockaddr *>(&address), length);
  ::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length);
  ::close(probe);  // nothing listens on this port now
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  auto answer = fetch("GET", url);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), url + ": Connection Failed: Connect error: Connection refused");
}

TEST(ExchangeFailure, UnknownHost) {
  // Names under the reserved .invalid domain never resolve.
  auto answer = fetch("GET", "http://nowhere.invalid/api");
  ASSERT_FALSE(answer);
  EXPECT_THAT(answer.error(), StartsWith("http://nowhere.invalid/api: Dns Failed: "));
  EXPECT_THAT(answer.error(), HasSubstr("nowhere.invalid"));
}

TEST(ExchangeFailure, UntrustedCertificate) {
  Site site({{"/", http_response(200)}},
            {.transport = TestServer::Transport::tls, .pki = &zorvek::testkit::untrusted_pki()});
  auto answer = fetch("GET", site.url());
  ASSERT_FALSE(answer);
  EXPECT_THAT(answer.error(), StartsWith(site.url() + ": Connection Failed: tls connection init failed: "));
  // The handshake fails before any request is read.
  EXPECT_TRUE(site.requests().empty());
}

TEST(ExchangeFailure, TestRootIsTrustedOnlyWhenATestHandsItIn) {
  Site site({{"/", http_response(200, {}, "secret")}}, {.transport = TestServer::Transport::tls});
  ASSERT_TRUE(fetch("GET", site.url()));
  // The product's call path: compiled-in roots only, whatever the environment points OpenSSL at.
  const std::string root_file = ::testing::TempDir() + "zorvek-test-root.pem";
  FILE *out = std::fopen(root_file.c_str(), "w");
  std::fputs(zorvek::testkit::trusted_pki().root_pem.c_str(), out);
  std::fclose(out);
  setenv("SSL_CERT_FILE", root_file.c_str(), 1);
  setenv("CURL_CA_BUNDLE", root_file.c_str(), 1);
  // Called without ExchangeTestOptions, so the test root is not handed in, and the environment
  // variables set above must not make it trusted.
  auto answer = run_kv_fetch_request("GET", site.url(), std::nullopt, std::nullopt);
  unsetenv("SSL_CERT_FILE");
  unsetenv("CURL_CA_BUNDLE");
  ASSERT_FALSE(answer);
  EXPECT_THAT(answer.error(), StartsWith(site.url() + ": Connection Failed: tls connection init failed: "));
}

TEST(ExchangeFailure, ServerClosesBeforeTheStatusLine) {
  for (auto transport : {TestServer::Transport::plain, TestServer::Transport::tls}) {
    TestServer server([](Connection &connection) { connection.read_request(); }, {.transport = transport});
    auto answer = fetch("GET", server.url());
    ASSERT_FALSE(answer);
    // The same error is expected over plain and TLS connections when the server reads the request
    // and closes without writing.
    EXPECT_EQ(answer.error(), server.url() + ": Network Error: Empty reply from server");
  }
}

TEST(ExchangeFailure, MalformedStatusLine) {
  TestServer server(zorvek::testkit::answer_with("SPAM/1 hello\r\n\r\n"));
  auto answer = fetch("GET", server.url());
  ASSERT_FALSE(answer);
  EXPECT_THAT(answer.error(), StartsWith(server.url() + ": Bad Status: "));
}

TEST(ExchangeFailure, MalformedHeaderField) {
  TestServer server(zorvek::testkit::answer_with("HTTP/1.1 200 OK\r\nno colon here\r\n\r\n"));
  auto answer = fetch("GET", server.url());
  ASSERT_FALSE(answer);
  EXPECT_THAT(answer.error(), StartsWith(server.url() + ": Bad Header: "));
}

TEST(ExchangeFailure, TruncatedBody) {
  TestServer server([](Connection &connection) {
    // Announces 100 body bytes but sends nine, then the connection ends.
    if (connection.read_request())
      connection.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this");
  });
  auto answer = fetch("GET", server.url());
  ASSERT_FALSE(answer);
  // Unlike the connection errors, this message carries no address prefix.
  EXPECT_EQ(answer.error(), "response body closed before all bytes were read");
}

TEST(ExchangeFailure, CorruptGzipStream) {
  std::string gz = zorvek::testkit::gzip_compress(std::string(10'000, 'q') + "tail");
  // Flips two adjacent bytes in the middle of the compressed data.
  gz[gz.size() / 2] ^= 0x5a;
  gz[gz.size() / 2 + 1] ^= 0x5a;
  Site site({{"/", http_response(200, {{"Content-Encoding", "gzip"}}, gz)}});
  auto answer = fetch("GET", site.url());
  ASSERT_FALSE(answer);
  EXPECT_THAT(answer.error(), StartsWith("invalid gzip stream: "));
}

TEST(ExchangeFailure, UnfinishedGzipStream) {
  const std::string gz = zorvek::testkit::gzip_compress(std::string(10'000, 'q'));
  // Drops the last six bytes, which cuts into the eight-byte gzip trailer, so the stream ends
  // before it is complete.
  Site site({{"/", http_response(200, {{"Content-Encoding", "gzip"}}, gz.substr(0, gz.size() - 6))}});
  auto answer = fetch("GET", site.url());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "invalid gzip stream: unexpected end of data");
}

}  // namespace
}  // namespace zorvek
