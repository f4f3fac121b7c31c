// HTTP/1.1 servers for tests, on loopback only (127.0.0.1 or ::1), plain or TLS. Each accepted
// connection runs the test's handler on a thread of its own; the handler reads requests and
// writes whatever bytes the test wants, well-formed or not.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

struct ssl_ctx_st;
struct ssl_st;

namespace zorvek::testkit {

struct TestPki;

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;  // as written, in order
  std::string head;                                          // the raw request head
  std::string body;

  // Value of the first header of that name (letter case ignored).
  std::optional<std::string> header(std::string_view name) const;
  // Names of the headers in order, as written.
  std::vector<std::string> header_names() const;
};

class Connection {
 public:
  Connection(int socket, ssl_st *tls);
  ~Connection();

  // Reads one request: the head, then a body of its Content-Length. Nothing when the peer closed.
  std::optional<ReceivedRequest> read_request();
  bool write(std::string_view bytes);
  void close();

 private:
  long receive(char *buffer, std::size_t size);

  int socket_;
  ssl_st *tls_;
  std::string pending_;
};

// A response's bytes: status line, the headers given (a Content-Length of the body is added
// unless `with_length` is false), blank line, body.
std::string http_response(int status, const std::vector<std::pair<std::string, std::string>> &headers = {},
                          std::string_view body = {}, bool with_length = true);

class TestServer {
 public:
  enum class Transport { plain, tls };
  struct Options {
    Transport transport = Transport::plain;
    bool ipv6 = false;
    const TestPki *pki = nullptr;  // for TLS; the trusted test PKI when not given
  };
  using Handler = std::function<void(Connection &)>;

  explicit TestServer(Handler handler);
  TestServer(Handler handler, Options options);
  ~TestServer();

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" (or https, or [::1]).
  std::string origin() const;
  std::string url(std::string_view path = "/") const { return origin() + std::string(path); }
  int accepted_connections() const { return accepted_.load(); }

 private:
  void accept_loop();
  void serve(int socket);

  Handler handler_;
  Options options_;
  ssl_ctx_st *tls_context_ = nullptr;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::vector<int> sockets_;
};

// A handler that answers every request on its connection with the same response bytes.
TestServer::Handler answer_with(std::string response);

}  // namespace zorvek::testkit
