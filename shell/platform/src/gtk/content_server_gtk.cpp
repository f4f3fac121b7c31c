/*
 * Serves the application's content over HTTP with libsoup on a loopback port. start tries the
 * ports derived from the seed until one is free on both loopback families, then sends every
 * request to on_request. A request with the wrong Host header is refused, a path under the reply
 * prefix hands out a one-time reply stored by hold_reply, and any other GET or HEAD goes to the
 * handler. A GLib timer sweeps expired replies while any are held. Impl is the data of both the
 * request handler and that timer, so it must outlive both.
 */
#include <libsoup/soup.h>

#include <cstring>

#include "zshell/content_server.h"
#include "zshell/reply_store.h"

namespace zshell {

namespace {

constexpr char reply_prefix[] = "/.zshell/reply/";
// A reply not taken within this time is dropped, at the latest one sweep later.
constexpr auto reply_lifetime = std::chrono::seconds(60);
constexpr guint reply_sweep_seconds = 15;

}  // namespace

struct ContentServer::Impl {
  SoupServer *server = nullptr;
  std::string host;
  std::string host_header;
  std::string origin;
  Handler handler;
  ReplyStore replies{reply_lifetime};
  guint sweep = 0;  // the timer that drops unclaimed replies, while any are held

  ~Impl() {
    // The timer and the request handler both point at this Impl, so both are detached before it
    // goes.
    if (sweep) g_source_remove(sweep);
    if (server) {
      soup_server_disconnect(server);
      g_object_unref(server);
    }
  }
};

namespace {

void answer(SoupServerMessage *msg, const HttpAnswer &a) {
  auto *headers = soup_server_message_get_response_headers(msg);
  soup_server_message_set_status(msg, a.status, nullptr);
  std::string content_type;
  // Content-Type, matched in any letter case, is held back and given to
  // soup_server_message_set_response with the body. Every other header is appended as given.
  for (const auto &[name, value] : a.headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
      content_type = value;
    else
      soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  // SOUP_MEMORY_COPY copies the body, so the answer need not outlive this call.
  soup_server_message_set_response(msg, content_type.empty() ? nullptr : content_type.c_str(),
                                   SOUP_MEMORY_COPY, a.body.data(), a.body.size());
}

gboolean sweep_replies(gpointer data) {
  auto *impl = static_cast<ContentServer::Impl *>(data);
  impl->replies.drop_expired(ReplyStore::Clock::now());
  // The timer keeps running while replies remain. Otherwise sweep is cleared, so the next
  // hold_reply starts a new timer.
  if (!impl->replies.empty()) return G_SOURCE_CONTINUE;
  impl->sweep = 0;
  return G_SOURCE_REMOVE;
}

// Answers a GET of a held reply with its text, which goes to libsoup without a copy: the body owns
// the string until the answer has been sent. Nothing else is answered there: a HEAD would use the
// token up without handing out the text.
void answer_reply(SoupServerMessage *msg, ContentServer::Impl &impl, const char *token) {
  if (g_strcmp0(soup_server_message_get_method(msg), "GET") != 0) {
    answer(msg, {405, {{"Content-Type", "text/plain"}, {"Allow", "GET"}}, "method not allowed"});
    return;
  }
  // take removes the reply, so each token answers one GET only.
  auto text = impl.replies.take(token, ReplyStore::Clock::now());
  if (!text) {
    answer(msg, {404, {{"Content-Type", "text/plain"}}, "not found"});
    return;
  }
  // The text moves to the heap and is freed by the GBytes free function once libsoup drops the
  // last reference.
  auto *owned = new std::string(std::move(*text));
  GBytes *bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string *>(p); }, owned);
  auto *headers = soup_server_message_get_response_headers(msg);
  soup_message_headers_set_content_type(headers, "application/json", nullptr);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_body_append_bytes(soup_server_message_get_response_body(msg), bytes);
  // The message body keeps its own reference, so this one can be dropped.
  g_bytes_unref(bytes);
  soup_server_message_set_status(msg, 200, nullptr);
}

void on_request(SoupServer *, SoupServerMessage *msg, const char *, GHashTable *, gpointer data) {
  auto *impl = static_cast<ContentServer::Impl *>(data);
  const char *host = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Host");
  if (!host || g_ascii_strcasecmp(host, impl->host_header.c_str()) != 0) {
    answer(msg, {403, {{"Content-Type", "text/plain"}}, "forbidden"});
    return;
  }
  const char *path = g_uri_get_path(soup_server_message_get_uri(msg));
  // The reply prefix is checked before the general method check, so reply paths follow
  // answer_reply's GET-only rule.
  if (path && g_str_has_prefix(path, reply_prefix)) {
    answer_reply(msg, *impl, path + std::strlen(reply_prefix));
    return;
  }
  const char *method = soup_server_message_get_method(msg);
  if (g_strcmp0(method, "GET") != 0 && g_strcmp0(method, "HEAD") != 0) {
    answer(msg, {405, {{"Content-Type", "text/plain"}, {"Allow", "GET, HEAD"}}, "method not allowed"});
    return;
  }
  // A missing path reaches the handler as an empty string.
  answer(msg, impl->handler(path ? path : ""));
}

bool listen_on(SoupServer *server, GSocketFamily family, uint16_t port, GError **error) {
  GInetAddress *loopback = g_inet_address_new_loopback(family);
  GSocketAddress *address = g_inet_socket_address_new(loopback, port);
  const bool ok = soup_server_listen(server, address, static_cast<SoupServerListenOptions>(0), error);
  g_object_unref(address);
  g_object_unref(loopback);
  return ok;
}

// A server listening at `port` on 127.0.0.1 and, where the system has IPv6, on ::1; none when
// either is taken. The web view resolves the content host to both loopback addresses and tries ::1
// first, so whoever holds [::1]:port would be given the application's origin.
SoupServer *listen_on_loopback(uint16_t port) {
  SoupServer *server = soup_server_new("server-header", nullptr, nullptr);
  GError *error = nullptr;
  // An IPv4 failure needs no details: the port is simply refused.
  bool ok = listen_on(server, G_SOCKET_FAMILY_IPV4, port, nullptr);
  if (ok && !listen_on(server, G_SOCKET_FAMILY_IPV6, port, &error)) {
    // Without an IPv6 loopback nothing can answer at ::1, and 127.0.0.1 alone serves.
    ok = !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_ADDRESS_IN_USE);
    g_error_free(error);
  }
  if (ok) return server;
  soup_server_disconnect(server);
  g_object_unref(server);
  return nullptr;
}

}  // namespace

ContentServer::ContentServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ContentServer::~ContentServer() = default;

const std::string &ContentServer::origin() const { return impl_->origin; }
const std::string &ContentServer::host() const { return impl_->host; }

std::string ContentServer::hold_reply(std::string text) {
  std::string token = impl_->replies.put(std::move(text), ReplyStore::Clock::now());
  // The first held reply starts the sweep timer. sweep_replies clears the timer once no replies
  // remain.
  if (!impl_->sweep) impl_->sweep = g_timeout_add_seconds(reply_sweep_seconds, sweep_replies, impl_.get());
  // The result is a path on the content origin, for example "/.zshell/reply/" followed by the
  // token.
  return reply_prefix + token;
}

std::variant<std::unique_ptr<ContentServer>, std::string> ContentServer::start(const std::string &host,
                                                                               const std::string &seed,
                                                                               Handler handler) {
  auto impl = std::make_unique<Impl>();
  impl->handler = std::move(handler);
  // The first candidate port that listens on loopback wins, and the request handler is attached
  // only to that server.
  for (uint16_t port : content_port_candidates(seed)) {
    impl->server = listen_on_loopback(port);
    if (!impl->server) continue;
    impl->host = host;
    // The port is part of the expected Host header and of the origin, since it is never HTTP's
    // default.
    impl->host_header = host + ":" + std::to_string(port);
    impl->origin = "http://" + impl->host_header;
    soup_server_add_handler(impl->server, nullptr, on_request, impl.get(), nullptr);
    return std::unique_ptr<ContentServer>(new ContentServer(std::move(impl)));
  }
  // Every candidate port was taken, so run reports this text.
  return std::string("cannot serve the application's content: no free port on the loopback addresses");
}

}  // namespace zshell
