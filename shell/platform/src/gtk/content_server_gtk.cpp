#include <libsoup/soup.h>

#include "zshell/content_server.h"

namespace zshell {

struct ContentServer::Impl {
  SoupServer *server = nullptr;
  std::string host;
  std::string host_header;
  std::string origin;
  Handler handler;

  ~Impl() {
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
  for (const auto &[name, value] : a.headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
      content_type = value;
    else
      soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  soup_server_message_set_response(msg, content_type.empty() ? nullptr : content_type.c_str(),
                                   SOUP_MEMORY_COPY, a.body.data(), a.body.size());
}

void on_request(SoupServer *, SoupServerMessage *msg, const char *, GHashTable *, gpointer data) {
  auto *impl = static_cast<ContentServer::Impl *>(data);
  const char *host = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Host");
  if (!host || g_ascii_strcasecmp(host, impl->host_header.c_str()) != 0) {
    answer(msg, {403, {{"Content-Type", "text/plain"}}, "forbidden"});
    return;
  }
  const char *method = soup_server_message_get_method(msg);
  if (g_strcmp0(method, "GET") != 0 && g_strcmp0(method, "HEAD") != 0) {
    answer(msg, {405, {{"Content-Type", "text/plain"}, {"Allow", "GET, HEAD"}}, "method not allowed"});
    return;
  }
  const char *path = g_uri_get_path(soup_server_message_get_uri(msg));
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

std::variant<std::unique_ptr<ContentServer>, std::string> ContentServer::start(const std::string &host,
                                                                               const std::string &seed,
                                                                               Handler handler) {
  auto impl = std::make_unique<Impl>();
  impl->handler = std::move(handler);
  for (uint16_t port : content_port_candidates(seed)) {
    impl->server = listen_on_loopback(port);
    if (!impl->server) continue;
    impl->host = host;
    impl->host_header = host + ":" + std::to_string(port);
    impl->origin = "http://" + impl->host_header;
    soup_server_add_handler(impl->server, nullptr, on_request, impl.get(), nullptr);
    return std::unique_ptr<ContentServer>(new ContentServer(std::move(impl)));
  }
  return std::string("cannot serve the application's content: no free port on the loopback addresses");
}

}  // namespace zshell
