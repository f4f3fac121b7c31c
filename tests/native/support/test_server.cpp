/*
 * Serves HTTP/1.1 on a loopback port picked by the kernel, as plain TCP or as TLS. The constructor
 * binds and listens, then starts one acceptor thread. That thread polls the listener and gives
 * each accepted socket a thread of its own. On that thread serve runs the TLS handshake when there
 * is a context, wraps the socket in a Connection and calls the test's handler. The acceptor and
 * the destructor share sockets_ and connections_ under mutex_. The destructor must stop the
 * acceptor first, then wake and join the handlers, and only then close their descriptors.
 */
#include "test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <stdexcept>

#include "test_tls.h"

namespace zorvek::testkit {

namespace {

// Writes to a peer that has gone must fail, not end the test process.
const bool sigpipe_ignored = [] {
  // Running this as a namespace-scope initialiser makes it take effect when the program starts,
  // before any test opens a connection.
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}();

// The sizes are compared first, so a prefix is not counted as equal: "Host" and "Hostname" differ
// even though strncasecmp over four bytes would match.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Gives reason phrases only for these codes. Any other code gets the word "Status", so the status
// line still has all three parts.
std::string status_text(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// Splits the request line at its first two spaces and takes the rest as the version. It then takes
// one header per CRLF-ended line until the blank line. For example "GET /a HTTP/1.1\r\nHost:
// x\r\n\r\n" gives GET, /a, HTTP/1.1 and the header (Host, x). It gives nothing when the request
// line has fewer than two spaces.
std::optional<ReceivedRequest> parse_head(std::string head) {
  ReceivedRequest request;
  request.head = head;
  const auto line_end = head.find("\r\n");
  const std::string line = head.substr(0, line_end);
  const auto first_blank = line.find(' ');
  const auto second_blank = line.find(' ', first_blank + 1);
  if (first_blank == std::string::npos || second_blank == std::string::npos) return std::nullopt;
  request.method = line.substr(0, first_blank);
  request.target = line.substr(first_blank + 1, second_blank - first_blank - 1);
  request.version = line.substr(second_blank + 1);
  // Steps past the CRLF that ends the request line.
  std::size_t at = line_end + 2;
  while (at < head.size()) {
    const auto end = head.find("\r\n", at);
    const std::string field = head.substr(at, end - at);
    at = end + 2;
    if (field.empty()) break;
    const auto colon = field.find(':');
    std::string value = field.substr(colon + 1);
    // Only one leading space is dropped, so "Name:  v" keeps " v"; trailing spaces stay as well.
    if (value.starts_with(' ')) value.erase(0, 1);
    request.headers.emplace_back(field.substr(0, colon), value);
  }
  return request;
}

}  // namespace

// The first match in written order wins; later headers of the same name are never returned.
std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  for (const auto &[header_name, value] : headers) {
    if (equals_ignoring_case(header_name, name)) return value;
  }
  return std::nullopt;
}

std::vector<std::string> ReceivedRequest::header_names() const {
  std::vector<std::string> names;
  for (const auto &header : headers) names.push_back(header.first);
  return names;
}

Connection::Connection(int socket, ssl_st *tls) : socket_(socket), tls_(tls) {}

Connection::~Connection() { close(); }

// Both paths return the byte count, zero when the peer has closed, or a negative value on error.
// read_request treats anything not above zero as the end.
long Connection::receive(char *buffer, std::size_t size) {
  if (tls_) return SSL_read(tls_, buffer, static_cast<int>(size));
  return ::recv(socket_, buffer, size, 0);
}

// Bytes received past the current request stay in pending_, so a request the client sent right
// behind this one is read by the next call and not lost.
std::optional<ReceivedRequest> Connection::read_request() {
  char buffer[16 * 1024];
  std::size_t head_end;
  while ((head_end = pending_.find("\r\n\r\n")) == std::string::npos) {
    const long got = receive(buffer, sizeof buffer);
    if (got <= 0) return std::nullopt;
    pending_.append(buffer, got);
  }
  // head_end + 4 keeps the blank line, so parse_head's header loop ends on an empty field.
  auto request = parse_head(pending_.substr(0, head_end + 4));
  pending_.erase(0, head_end + 4);
  if (!request) return std::nullopt;
  const auto length = request->header("content-length");
  // Without a Content-Length the body is empty and reading stops right after the head.
  const std::size_t body_size = length ? std::stoul(*length) : 0;
  while (pending_.size() < body_size) {
    const long got = receive(buffer, sizeof buffer);
    if (got <= 0) return std::nullopt;
    pending_.append(buffer, got);
  }
  request->body = pending_.substr(0, body_size);
  pending_.erase(0, body_size);
  return request;
}

// Loops because send and SSL_write may take only part of the bytes. A false return lets handlers
// stop once the peer is gone.
bool Connection::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const long sent = tls_ ? SSL_write(tls_, bytes.data(), static_cast<int>(bytes.size()))
                           : ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(sent);
  }
  return true;
}

// Can be called twice: clearing tls_ and socket_ makes the destructor's call do nothing after an
// explicit close. SSL_shutdown sends the TLS close notice before the object is freed.
void Connection::close() {
  if (tls_) {
    SSL_shutdown(tls_);
    SSL_free(tls_);
    tls_ = nullptr;
  }
  if (socket_ >= 0) {
    ::shutdown(socket_, SHUT_RDWR);
    socket_ = -1;  // the server closes the descriptor itself
  }
}

// with_length false lets a test send a body with no length, or write its own framing headers.
std::string http_response(int status, const std::vector<std::pair<std::string, std::string>> &headers,
                          std::string_view body, bool with_length) {
  std::string response = "HTTP/1.1 " + std::to_string(status) + " " + status_text(status) + "\r\n";
  for (const auto &[name, value] : headers) response += name + ": " + value + "\r\n";
  if (with_length) response += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  response += "\r\n";
  response += body;
  return response;
}

// The lambda holds its own copy of the bytes. It answers until the peer closes, a request fails to
// read, or a write fails.
TestServer::Handler answer_with(std::string response) {
  return [response](Connection &connection) {
    while (connection.read_request()) {
      if (!connection.write(response)) return;
    }
  };
}

// Default options: plain TCP on IPv4, and the trusted test PKI if TLS is chosen later.
TestServer::TestServer(Handler handler) : TestServer(std::move(handler), Options{}) {}

TestServer::TestServer(Handler handler, Options options) : handler_(std::move(handler)), options_(options) {
  if (options_.transport == Transport::tls) {
    // The context is made before the acceptor starts, so serve only reads it afterwards.
    tls_context_ = make_server_context(options_.pki ? *options_.pki : trusted_pki());
  }
  const int family = options_.ipv6 ? AF_INET6 : AF_INET;
  listener_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // Zero-initialised, so the port is 0 and the kernel picks a free one; getsockname reads it back
  // below.
  sockaddr_storage address{};
  socklen_t length;
  if (options_.ipv6) {
    auto &v6 = reinterpret_cast<sockaddr_in6 &>(address);
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    length = sizeof v6;
  } else {
    auto &v4 = reinterpret_cast<sockaddr_in &>(address);
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof v4;
  }
  if (::bind(listener_, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
      ::listen(listener_, 128) != 0) {
    throw std::runtime_error(std::string("test server cannot listen: ") + std::strerror(errno));
  }
  getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
  port_ = ntohs(options_.ipv6 ? reinterpret_cast<sockaddr_in6 &>(address).sin6_port
                              : reinterpret_cast<sockaddr_in &>(address).sin_port);
  // Started last, after every member that accept_loop and serve read has been set.
  acceptor_ = std::thread([this] { accept_loop(); });
}

TestServer::~TestServer() {
  // accept_loop sees this within one 20 ms poll timeout.
  stopping_ = true;
  acceptor_.join();
  ::close(listener_);
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    // Shutting the sockets down wakes handlers blocked in receive. They get 0, read_request
    // returns nothing, and the handlers can return.
    for (int socket : sockets_) ::shutdown(socket, SHUT_RDWR);
    connections.swap(connections_);
  }
  for (auto &connection : connections) connection.join();
  // Descriptors are closed only after every handler thread has ended, so no handler touches a
  // number the system has since handed out again.
  for (int socket : sockets_) ::close(socket);
  if (tls_context_) SSL_CTX_free(tls_context_);
}

std::string TestServer::origin() const {
  const std::string scheme = options_.transport == Transport::tls ? "https://" : "http://";
  const std::string host = options_.ipv6 ? "[::1]" : "127.0.0.1";
  return scheme + host + ":" + std::to_string(port_);
}

// Polls with a timeout instead of blocking in accept, so the loop rechecks stopping_ at least
// every 20 ms.
void TestServer::accept_loop() {
  while (!stopping_) {
    pollfd ready{listener_, POLLIN, 0};
    if (::poll(&ready, 1, 20) <= 0) continue;
    const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;
    // Counted before any TLS handshake, so connections whose handshake fails are counted too.
    ++accepted_;
    const int yes = 1;
    // Turns off delay on small writes, so a handler's small writes reach the client without
    // waiting.
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    std::lock_guard lock(mutex_);
    // The socket is recorded under the lock before its thread starts, so the destructor can shut
    // it down whatever the thread is doing.
    sockets_.push_back(socket);
    connections_.emplace_back([this, socket] { serve(socket); });
  }
}

void TestServer::serve(int socket) {
  SSL *tls = nullptr;
  if (tls_context_) {
    tls = SSL_new(tls_context_);
    SSL_set_fd(tls, socket);
    // On a failed handshake the descriptor stays in sockets_ and is closed by the destructor, like
    // every other.
    if (SSL_accept(tls) != 1) {
      SSL_free(tls);
      ::shutdown(socket, SHUT_RDWR);
      return;
    }
  }
  Connection connection(socket, tls);
  // When the handler returns, the Connection's destructor closes TLS and shuts the socket down.
  handler_(connection);
}

}  // namespace zorvek::testkit
