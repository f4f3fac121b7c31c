#include <glib.h>

#include <memory>

#include "zshell/url.h"

namespace zshell {

namespace {

struct GUriUnref {
  void operator()(GUri *uri) const { g_uri_unref(uri); }
};
struct GFree {
  void operator()(char *text) const { g_free(text); }
};
using OwnedUri = std::unique_ptr<GUri, GUriUnref>;
using OwnedText = std::unique_ptr<char, GFree>;

// Escapes stay as written; the scheme's default port is dropped and an empty http(s) path becomes "/".
constexpr auto parse_flags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE);

// The web view keeps a "%" that starts no escape as it is ("?q=%", "/pa%ge"); the strict reading
// refuses such addresses, so they are read again with stray escapes let through.
OwnedUri parse_as_web_view(const std::string &text) {
  OwnedUri strict(g_uri_parse(text.c_str(), parse_flags, nullptr));
  if (strict) return strict;
  return OwnedUri(
      g_uri_parse(text.c_str(), static_cast<GUriFlags>(parse_flags | G_URI_FLAGS_PARSE_RELAXED), nullptr));
}

// GLib writes an address only when its path fits its authority: without a host the path must not
// start with "//" ("foo:/.//x" normalises to such a path), with a host it must be empty or start
// with "/".
bool is_writable(const char *host, const char *path) {
  if (host == nullptr) return !(path[0] == '/' && path[1] == '/');
  return path[0] == '\0' || path[0] == '/';
}

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
  const std::string owned(text);
  if (owned.find('\0') != std::string::npos) return std::nullopt;
  const OwnedUri parsed = parse_as_web_view(owned);
  if (!parsed) return std::nullopt;

  const char *host = g_uri_get_host(parsed.get());
  const char *path = g_uri_get_path(parsed.get());
  if (!is_writable(host, path)) return std::nullopt;
  const OwnedText lower_host(host != nullptr ? g_ascii_strdown(host, -1) : nullptr);
  const OwnedUri normal(g_uri_build(
      parse_flags, g_uri_get_scheme(parsed.get()), g_uri_get_userinfo(parsed.get()), lower_host.get(),
      g_uri_get_port(parsed.get()), path, g_uri_get_query(parsed.get()), g_uri_get_fragment(parsed.get())));
  const OwnedText normal_text(g_uri_to_string(normal.get()));
  if (!normal_text) return std::nullopt;

  Url url{g_uri_get_scheme(normal.get()), std::nullopt, normal_text.get()};
  if (lower_host && *lower_host != '\0') url.host = lower_host.get();
  return url;
}

}  // namespace zshell
