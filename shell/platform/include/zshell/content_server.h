// Serves the application's own content to its web view over HTTP on the loopback addresses.
//
// The origin is http://<host>:<port>, where <host> ends in ".localhost" (the web view
// resolves such names to loopback by itself, ::1 before 127.0.0.1). The server holds the port
// on both 127.0.0.1 and ::1 (where the system has IPv6), so that no other program answers for
// the origin. The port is derived from a seed text so that it stays the same from run to run
// and the web view's stored data is found again; when that port is taken on either address, a
// short fixed sequence of further ports is tried. Requests whose Host header is not exactly the
// content host and port are refused.
//
// Besides the content, the server hands out texts of the shell (large bridge replies) once each:
// `hold_reply` keeps a text under a one-time path of its own that no content path shares; the
// first GET there from the content host gets it with "Cache-Control: no-store", and any later one
// a 404. A text not fetched within a minute is not handed out any more, and is dropped soon after.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace zshell {

struct HttpAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The ports tried for `seed`, in order.
std::vector<uint16_t> content_port_candidates(const std::string &seed);

class ContentServer {
 public:
  // Called on the main thread with the request's raw path (still percent-encoded).
  using Handler = std::function<HttpAnswer(const std::string &raw_path)>;

  // Starts listening; an error text when no candidate port could be bound.
  static std::variant<std::unique_ptr<ContentServer>, std::string> start(const std::string &host,
                                                                         const std::string &seed,
                                                                         Handler handler);
  ~ContentServer();
  ContentServer(const ContentServer &) = delete;
  ContentServer &operator=(const ContentServer &) = delete;

  // "http://<host>:<port>", without a trailing "/".
  const std::string &origin() const;
  const std::string &host() const;

  // Takes over `text` and returns the path ("/.zshell/reply/<token>") where it can be fetched once.
  // Main thread only.
  std::string hold_reply(std::string text);

  struct Impl;

 private:
  explicit ContentServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zshell
