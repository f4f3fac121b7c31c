#include "http_exchange.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "response_body.h"
#include "tls_roots.h"

namespace zorvek {

namespace {

// Kinds of transport failure.
constexpr std::string_view bad_url = "Bad URL";
constexpr std::string_view unknown_scheme = "Unknown Scheme";
constexpr std::string_view dns_failed = "Dns Failed";
constexpr std::string_view connection_failed = "Connection Failed";
constexpr std::string_view too_many_redirects = "Too Many Redirects";
constexpr std::string_view bad_status = "Bad Status";
constexpr std::string_view bad_header = "Bad Header";
constexpr std::string_view network_error = "Network Error";

constexpr std::string_view skipped_request_headers[] = {"host", "content-length"};
constexpr std::string_view headers_dropped_on_redirect[] = {"content-length", "cookie", "authorization"};

// ---- Text rules --------------------------------------------------------------------------

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char &c : lower) c = ascii_lower(c);
  return lower;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// An HTTP token: one or more of the letters, digits and !#$%&'*+-.^_`|~.
bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c == '\0' || (!is_ascii_alpha(c) && !is_ascii_digit(c) && !std::strchr("!#$%&'*+-.^_`|~", c)))
      return false;
  }
  return true;
}

// A header value that may be written or passed on: tab, space and the visible ASCII characters.
bool is_plain_field_value(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7e)) return false;
  }
  return true;
}

// The white-space characters of Unicode in UTF-8. A field value is text: a server may pad it
// with any of them, and what is left must still pass is_plain_field_value (so bytes that are not
// UTF-8 never do).
constexpr std::string_view white_space[] = {
    "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00A0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
    "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

// The length of the white-space character that `text` starts (or, with `at_end`, ends) with; 0
// when there is none.
std::size_t white_space_at(std::string_view text, bool at_end) {
  for (std::string_view blank : white_space) {
    if (at_end ? text.ends_with(blank) : text.starts_with(blank)) return blank.size();
  }
  return 0;
}

std::string_view trim(std::string_view text) {
  while (const std::size_t size = white_space_at(text, false)) text.remove_prefix(size);
  while (const std::size_t size = white_space_at(text, true)) text.remove_suffix(size);
  return text;
}

// "<address>: <kind>[: <message>][: <cause>]"; without an address the text starts at the kind.
std::string failure_text(std::string_view address, std::string_view kind, std::string_view message = {},
                         std::string_view cause = {}) {
  std::string text;
  if (!address.empty()) text.append(address).append(": ");
  text.append(kind);
  if (!message.empty()) text.append(": ").append(message);
  if (!cause.empty()) text.append(": ").append(cause);
  return text;
}

zshell::Failure invalid_header(std::string_view name, std::string_view value) {
  return {
      failure_text({}, bad_header, "invalid header '" + std::string(name) + ": " + std::string(value) + "'")};
}

zshell::Failure invalid_method(std::string_view method) {
  return {failure_text({}, bad_header, "invalid method '" + std::string(method) + "'")};
}

std::string system_error_text(long error_number) {
  char buffer[256];
  return strerror_r(static_cast<int>(error_number), buffer, sizeof buffer);
}

// ---- Addresses ---------------------------------------------------------------------------

using CurlUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// The scheme that a URL reference starts with, if it starts with one.
std::optional<std::string_view> scheme_of(std::string_view reference) {
  const auto colon = reference.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_ascii_alpha(reference[0])) return std::nullopt;
  const auto scheme = reference.substr(0, colon);
  for (char c : scheme) {
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return scheme;
}

bool is_spoken_scheme(std::string_view scheme) {
  return equals_ignoring_case(scheme, "http") || equals_ignoring_case(scheme, "https");
}

std::string url_part(CURLU *url, CURLUPart part) {
  char *text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return {};
  std::string copy(text);
  curl_free(text);
  return copy;
}

// The absolute http or https address that `reference` names, resolved against `base` when
// there is one; otherwise the kind of failure (Unknown Scheme or Bad URL) and its reason.
struct ParsedAddress {
  std::optional<std::string> address;
  std::string_view failure_kind;
  std::string reason;
};

// An empty reference names the base itself, less its fragment (RFC 3986, 5.2.2).
ParsedAddress base_without_fragment(const std::string &base) {
  CurlUrl url(curl_url(), &curl_url_cleanup);
  if (!url) throw std::bad_alloc();
  const CURLUcode parsed = curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0);
  if (parsed != CURLUE_OK) return {std::nullopt, bad_url, curl_url_strerror(parsed)};
  curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
  return {url_part(url.get(), CURLUPART_URL), {}, {}};
}

ParsedAddress parse_address(const std::string *base, const std::string &reference) {
  if (base && reference.empty()) return base_without_fragment(*base);
  const auto scheme = scheme_of(reference);
  if (scheme && !is_spoken_scheme(*scheme)) return {std::nullopt, unknown_scheme, {}};
  CurlUrl url(curl_url(), &curl_url_cleanup);
  if (!url) throw std::bad_alloc();
  if (base) curl_url_set(url.get(), CURLUPART_URL, base->c_str(), 0);
  // A redirect's location may hold blanks or other bytes that need percent-encoding.
  const unsigned flags = base ? CURLU_URLENCODE | CURLU_ALLOW_SPACE : 0;
  const CURLUcode parsed = curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), flags);
  if (parsed != CURLUE_OK) return {std::nullopt, bad_url, curl_url_strerror(parsed)};
  if (!is_spoken_scheme(url_part(url.get(), CURLUPART_SCHEME))) return {std::nullopt, unknown_scheme, {}};
  return {url_part(url.get(), CURLUPART_URL), {}, {}};
}

// ---- Requests and responses --------------------------------------------------------------

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct OutgoingRequest {
  std::string method;
  std::string address;
  std::optional<std::string> body;
  HeaderList headers;  // the page's, in the order they are written
};

bool has_header(const HeaderList &headers, std::string_view name) {
  for (const auto &[header_name, value] : headers) {
    if (equals_ignoring_case(header_name, name)) return true;
  }
  return false;
}

bool is_one_of(std::string_view name, std::span<const std::string_view> names) {
  for (auto candidate : names) {
    if (equals_ignoring_case(name, candidate)) return true;
  }
  return false;
}

// The page's headers less the ones never forwarded, each checked before anything is sent.
zshell::Result<HeaderList> outgoing_headers(std::optional<HeaderMap> headers) {
  HeaderList list;
  if (!headers) return list;
  for (auto &[name, value] : *headers) {
    if (is_one_of(name, skipped_request_headers)) continue;
    if (!is_token(name) || !is_plain_field_value(value)) return invalid_header(name, value);
    list.emplace_back(name, std::move(value));
  }
  return list;
}

struct ResponseField {
  std::string name;
  std::string value;  // the bytes after the colon, untrimmed
};

struct ResponseHead {
  long status = 0;
  std::vector<ResponseField> fields;
};

const ResponseField *first_field(const ResponseHead &head, std::string_view name) {
  for (const auto &field : head.fields) {
    if (equals_ignoring_case(field.name, name)) return &field;
  }
  return nullptr;
}

bool is_gzip_encoded(const ResponseHead &head) {
  const auto *encoding = first_field(head, "content-encoding");
  if (!encoding) return false;
  const auto value = trim(encoding->value);
  return value == "gzip" || value == "x-gzip";
}

// Lower-case name to the trimmed value of its first field, when that value is plain text.
HeaderMap answer_headers(const ResponseHead &head, bool body_decoded) {
  HeaderMap headers;
  std::set<std::string> decided;
  for (const auto &field : head.fields) {
    auto name = ascii_lower(field.name);
    if (body_decoded && (name == "content-encoding" || name == "content-length")) continue;
    if (!decided.insert(name).second) continue;
    const auto value = trim(field.value);
    if (is_plain_field_value(value)) headers.emplace(std::move(name), value);
  }
  return headers;
}

// ---- Redirects ---------------------------------------------------------------------------

struct Answer {};
struct Redirect {
  std::string method;
  std::string address;
};
using NextStep = std::variant<Answer, Redirect, zshell::Failure>;

bool is_redirect_candidate(long status) { return status >= 300 && status <= 398; }

// The method of the request that follows a redirect, or nothing when it is not followed.
std::optional<std::string> redirect_method(long status, const std::string &method) {
  switch (status) {
    case 301:
    case 302:
    case 303:
      return method == "GET" || method == "HEAD" ? method : "GET";
    case 307:
    case 308:
      if (method == "GET" || method == "HEAD" || method == "OPTIONS" || method == "TRACE") return method;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

NextStep next_step(const ResponseHead &head, const OutgoingRequest &request, int redirects_followed) {
  if (!is_redirect_candidate(head.status)) return Answer{};
  if (redirects_followed + 1 >= redirect_limit) {
    return zshell::Failure{failure_text(request.address, too_many_redirects,
                                        "reached max redirects (" + std::to_string(redirect_limit) + ")")};
  }
  const auto *location_field = first_field(head, "location");
  if (!location_field) return Answer{};
  // A location that cannot be resolved fails the exchange whatever the status; only then does
  // the status decide whether the redirect is followed.
  const std::string location(trim(location_field->value));
  auto target = parse_address(&request.address, location);
  if (target.failure_kind == bad_url) {
    return zshell::Failure{failure_text(request.address, bad_url, "Bad redirection: " + location)};
  }
  auto method = redirect_method(head.status, request.method);
  if (!method) return Answer{};
  if (!target.address) return zshell::Failure{failure_text(location, unknown_scheme)};
  return Redirect{std::move(*method), std::move(*target.address)};
}

OutgoingRequest redirected_request(const OutgoingRequest &previous, Redirect redirect) {
  OutgoingRequest next{std::move(redirect.method), std::move(redirect.address), std::nullopt, {}};
  for (const auto &header : previous.headers) {
    if (!is_one_of(header.first, headers_dropped_on_redirect)) next.headers.push_back(header);
  }
  return next;
}

// ---- One request on the wire -------------------------------------------------------------

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using CurlList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

void append(CurlList &list, const std::string &line) {
  curl_slist *grown = curl_slist_append(list.get(), line.c_str());
  if (!grown) throw std::bad_alloc();
  list.release();
  list.reset(grown);
}

// The header lines handed to curl: the page's headers, then the gzip offer. Two empty entries
// keep curl from adding headers of its own to a request with a body (a form content type and
// "Expect: 100-continue") unless the page set them.
CurlList curl_header_lines(const HeaderList &headers) {
  CurlList lines(nullptr, &curl_slist_free_all);
  for (const auto &[name, value] : headers) {
    // curl drops "name:" with a blank value; "name;" is its form for an empty header.
    append(lines, trim(value).empty() ? name + ";" : name + ": " + value);
  }
  if (!has_header(headers, "accept-encoding") && !has_header(headers, "range"))
    append(lines, "accept-encoding: gzip");
  if (!has_header(headers, "content-type")) append(lines, "Content-Type:");
  if (!has_header(headers, "expect")) append(lines, "Expect:");
  return lines;
}

const std::string &default_user_agent() {
  static const std::string agent = std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
  return agent;
}

CURLcode install_trust_store(CURL *, void *ssl_context, void *store) noexcept {
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX *>(ssl_context), static_cast<X509_STORE *>(store));
  return CURLE_OK;
}

// What one request learns from the wire, filled by curl's callbacks. The callbacks are noexcept:
// nothing may unwind through curl, and running out of memory ends the process.
struct Hop {
  CURL *curl = nullptr;
  const OutgoingRequest *request = nullptr;
  int redirects_followed = 0;
  ResponseHead head;
  bool status_line_read = false;
  bool head_complete = false;  // the head of the final (not 1xx) response has been read
  std::optional<NextStep> next;
  std::unique_ptr<ResponseBody> body;  // only when the response is the answer
  std::string head_failure;            // a response header refused by this code
  bool stopped_reading = false;        // this code ended the transfer on purpose
  char curl_error[CURL_ERROR_SIZE] = {};
};

bool add_response_field(Hop &hop, std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) {
    hop.head_failure = "invalid response header field";
    return false;
  }
  if (hop.head.fields.size() == max_response_header_fields) {
    hop.head_failure = "more than " + std::to_string(max_response_header_fields) + " header fields";
    return false;
  }
  hop.head.fields.push_back({std::string(line.substr(0, colon)), std::string(line.substr(colon + 1))});
  return true;
}

// The body length that the head announces, when it announces one.
std::optional<std::size_t> announced_length(const ResponseHead &head) {
  const auto *length = first_field(head, "content-length");
  if (!length) return std::nullopt;
  const auto digits = trim(length->value);
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

void complete_head(Hop &hop) {
  hop.head_complete = true;
  hop.next = next_step(hop.head, *hop.request, hop.redirects_followed);
  if (std::holds_alternative<Answer>(*hop.next)) {
    hop.body = std::make_unique<ResponseBody>(is_gzip_encoded(hop.head), max_response_body_bytes,
                                              announced_length(hop.head), answer_wrapping_room);
  }
}

std::size_t on_header_line(char *data, std::size_t size, std::size_t count, void *user) noexcept {
  auto &hop = *static_cast<Hop *>(user);
  const std::size_t length = size * count;
  if (hop.head_complete) return length;  // trailer fields after a chunked body
  std::string_view line(data, length);
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    hop.head = {};
    hop.status_line_read = true;
    return length;
  }
  if (line.empty()) {
    curl_easy_getinfo(hop.curl, CURLINFO_RESPONSE_CODE, &hop.head.status);
    if (hop.head.status >= 200 || hop.head.status < 100) complete_head(hop);
    return length;
  }
  return add_response_field(hop, line) ? length : 0;
}

std::size_t on_body_bytes(char *data, std::size_t size, std::size_t count, void *user) noexcept {
  auto &hop = *static_cast<Hop *>(user);
  const std::size_t length = size * count;
  if (!hop.body) {  // a followed redirect's body, or one of a response that fails the exchange
    hop.stopped_reading = true;
    return 0;
  }
  switch (hop.body->take({data, length})) {
    case ResponseBody::Progress::more:
      return length;
    case ResponseBody::Progress::full:
      hop.stopped_reading = true;
      return 0;
    case ResponseBody::Progress::failed:
      return 0;
  }
  return 0;
}

bool is_tls_failure(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return true;
    default:
      return false;
  }
}

std::string curl_failure_message(const Hop &hop, CURLcode code) {
  return hop.curl_error[0] ? hop.curl_error : curl_easy_strerror(code);
}

std::string oversized_line_message() {
  return "response header line longer than " + std::to_string(CURL_MAX_HTTP_HEADER) + " bytes";
}

// A failure before the final response's head was read.
std::string transport_failure(const Hop &hop, CURLcode code) {
  const auto &address = hop.request->address;
  const auto message = curl_failure_message(hop, code);
  if (code == CURLE_COULDNT_RESOLVE_HOST) return failure_text(address, dns_failed, message);
  if (code == CURLE_COULDNT_CONNECT || code == CURLE_OPERATION_TIMEDOUT) {
    long error_number = 0;
    curl_easy_getinfo(hop.curl, CURLINFO_OS_ERRNO, &error_number);
    return failure_text(address, connection_failed, "Connect error",
                        error_number ? system_error_text(error_number) : message);
  }
  if (is_tls_failure(code))
    return failure_text(address, connection_failed, "tls connection init failed", message);
  if (code == CURLE_URL_MALFORMAT) return failure_text(address, bad_url, message);
  // curl refuses a line of the response head longer than it holds with its out-of-memory code.
  if (code == CURLE_OUT_OF_MEMORY) {
    return failure_text(address, hop.status_line_read ? bad_header : bad_status, oversized_line_message());
  }
  // The scheme was checked before; curl's "unsupported protocol" here is a reply it cannot read.
  if (code == CURLE_WEIRD_SERVER_REPLY || code == CURLE_UNSUPPORTED_PROTOCOL) {
    return failure_text(address, hop.status_line_read ? bad_header : bad_status, message);
  }
  return failure_text(address, network_error, message);
}

// A failure while the body was read.
std::string body_read_failure(const Hop &hop, CURLcode code) {
  if (code == CURLE_PARTIAL_FILE) return "response body closed before all bytes were read";
  return "error reading response body: " + curl_failure_message(hop, code);
}

// ---- The exchange ------------------------------------------------------------------------

void initialise_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

class Exchange {
 public:
  Exchange(TrustStore trust, const std::vector<std::string> &connect_to)
      : trust_(std::move(trust)),
        curl_(curl_easy_init(), &curl_easy_cleanup),
        connect_to_(nullptr, &curl_slist_free_all) {
    if (!curl_) throw std::bad_alloc();
    for (const auto &mapping : connect_to) append(connect_to_, mapping);
  }

  KvFetchOutcome run(OutgoingRequest request) {
    for (int redirects_followed = 0;; ++redirects_followed) {
      auto step = perform(request, redirects_followed);
      if (!step) return zshell::Failure{step.error()};
      auto &[next, hop] = *step;
      if (auto *failure = std::get_if<zshell::Failure>(&next)) return std::move(*failure);
      if (auto *redirect = std::get_if<Redirect>(&next)) {
        request = redirected_request(request, std::move(*redirect));
        continue;
      }
      return answer(*hop);
    }
  }

 private:
  using Step = std::pair<NextStep, std::unique_ptr<Hop>>;

  zshell::Result<Step> perform(const OutgoingRequest &request, int redirects_followed) {
    auto hop = std::make_unique<Hop>();
    hop->curl = curl_.get();
    hop->request = &request;
    hop->redirects_followed = redirects_followed;
    const CurlList header_lines = curl_header_lines(request.headers);
    configure(request, *hop, header_lines.get());
    const CURLcode code = curl_easy_perform(curl_.get());

    if (!hop->head_failure.empty()) {
      return zshell::Failure{failure_text(request.address, bad_header, hop->head_failure)};
    }
    if (!hop->head_complete) return zshell::Failure{transport_failure(*hop, code)};
    const bool transfer_ended = code == CURLE_OK || (code == CURLE_WRITE_ERROR && hop->stopped_reading);
    if (!transfer_ended && hop->body) {
      auto failed = hop->body->finish();
      return zshell::Failure{failed ? body_read_failure(*hop, code) : failed.error()};
    }
    auto next = std::move(*hop->next);
    return Step{std::move(next), std::move(hop)};
  }

  void configure(const OutgoingRequest &request, Hop &hop, curl_slist *header_lines) {
    CURL *curl = curl_.get();
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, request.address.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, default_user_agent().c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_lines);
    if (request.body) {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
    }
    // A HEAD response announces a body that never comes.
    if (request.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_CAINFO, static_cast<char *>(nullptr));
    curl_easy_setopt(curl, CURLOPT_CAPATH, static_cast<char *>(nullptr));
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &install_trust_store);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, trust_.get());
    if (connect_to_) curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connect_to_.get());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, hop.curl_error);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header_line);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body_bytes);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &hop);
  }

  static KvFetchOutcome answer(Hop &hop) {
    auto body = hop.body->finish();
    if (!body) return zshell::Failure{body.error()};
    const bool decoded = is_gzip_encoded(hop.head);
    return KvFetchResponse{static_cast<std::uint16_t>(hop.head.status), answer_headers(hop.head, decoded),
                           std::move(body).value()};
  }

  TrustStore trust_;
  CurlHandle curl_;
  CurlList connect_to_;
};

KvFetchOutcome exchange(std::string method, std::string url, std::optional<std::string> body,
                        std::optional<HeaderMap> headers, TrustStore trust,
                        const std::vector<std::string> &connect_to) {
  auto address = parse_address(nullptr, url);
  if (!address.address) return zshell::Failure{failure_text(url, address.failure_kind, address.reason)};
  if (!is_token(method)) return invalid_method(method);
  auto header_list = outgoing_headers(std::move(headers));
  if (!header_list) return zshell::Failure{header_list.error()};
  initialise_curl_once();
  return Exchange(std::move(trust), connect_to)
      .run(OutgoingRequest{std::move(method), std::move(*address.address), std::move(body),
                           std::move(header_list).value()});
}

}  // namespace

KvFetchOutcome run_kv_fetch_request(std::string method, std::string url, std::optional<std::string> body,
                                    std::optional<HeaderMap> headers) {
  return exchange(std::move(method), std::move(url), std::move(body), std::move(headers),
                  public_trust_store(), {});
}

KvFetchOutcome run_kv_fetch_request(std::string method, std::string url, std::optional<std::string> body,
                                    std::optional<HeaderMap> headers,
                                    const ExchangeTestOptions &test_options) {
  return exchange(std::move(method), std::move(url), std::move(body), std::move(headers),
                  test_options.trust ? test_options.trust : public_trust_store(), test_options.connect_to);
}

}  // namespace zorvek
