#include "top_level_guard.h"

#include <cstring>

namespace zshell::gtk {

namespace {

// Stop top-level http(s) documents, then let those through whose host (after optional user
// information) is "localhost" or ends in ".localhost", on any port. The web view matches the
// normalised address, in which an http(s) host is always followed by a port or a "/".
constexpr char top_level_rules[] = R"JSON([
  {"trigger": {"url-filter": "^https?:", "resource-type": ["document"], "load-context": ["top-frame"]},
   "action": {"type": "block"}},
  {"trigger": {"url-filter": "^https?://([^/@]*@)?([^/:@]*\\.)?localhost(:[0-9]+)?/",
               "resource-type": ["document"], "load-context": ["top-frame"]},
   "action": {"type": "ignore-previous-rules"}}
])JSON";
constexpr char top_level_rules_name[] = "top-level-documents";
constexpr char own_frames_rules_name[] = "frames-of-own-pages";

// In the pages of `own_origin` (an "http://host:port" text), stop every frame's document from an
// http or https address of another origin, however the frame got into the page.
std::string own_frames_rules(const std::string &own_origin) {
  std::string pattern = "^";
  for (char c : own_origin) {
    if (c == '.') pattern += "\\\\";
    pattern += c;
  }
  pattern += "/";
  return R"JSON([
  {"trigger": {"url-filter": "^https?:", "resource-type": ["document"], "load-context": ["child-frame"],
               "if-top-url": [")JSON" +
         pattern + R"JSON("]},
   "action": {"type": "block"}},
  {"trigger": {"url-filter": ")JSON" +
         pattern + R"JSON(", "resource-type": ["document"], "load-context": ["child-frame"]},
   "action": {"type": "ignore-previous-rules"}}
])JSON";
}

// The web view's failure code for a load that content rules blocked.
constexpr int blocked_by_content_rules = 104;

struct Compiled {
  WebKitUserContentFilter *filter = nullptr;
  std::string error;
  bool done = false;
};

void on_compiled(GObject *store, GAsyncResult *result, gpointer data) {
  auto *compiled = static_cast<Compiled *>(data);
  GError *error = nullptr;
  compiled->filter =
      webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  if (error) {
    compiled->error = error->message;
    g_error_free(error);
  }
  compiled->done = true;
}

gboolean on_load_failed(WebKitWebView *, WebKitLoadEvent, const char *uri, GError *error, gpointer data) {
  if (!g_error_matches(error, WEBKIT_POLICY_ERROR, blocked_by_content_rules)) return FALSE;
  (*static_cast<StoppedNavigation *>(data))(uri ? uri : "");
  return TRUE;
}

// Compiles `rules` into the application's cache folder (named by `identifier`) and adds them to
// `content`; the error text when they cannot be compiled.
std::optional<std::string> add_rules(WebKitUserContentManager *content, const std::string &identifier,
                                     const char *name, const std::string &rules) {
  char *folder = g_build_filename(g_get_user_cache_dir(), identifier.c_str(), "navigation-rules", nullptr);
  WebKitUserContentFilterStore *store = webkit_user_content_filter_store_new(folder);
  g_free(folder);
  GBytes *source = g_bytes_new(rules.data(), rules.size());
  Compiled compiled;
  webkit_user_content_filter_store_save(store, name, source, nullptr, on_compiled, &compiled);
  // The window must not show anything before its rules hold: wait for them here.
  while (!compiled.done) g_main_context_iteration(nullptr, TRUE);
  g_bytes_unref(source);
  g_object_unref(store);
  if (!compiled.filter) return "the web view's navigation rules cannot be compiled: " + compiled.error;
  webkit_user_content_manager_add_filter(content, compiled.filter);
  webkit_user_content_filter_unref(compiled.filter);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> add_top_level_rules(WebKitUserContentManager *content,
                                               const std::string &identifier) {
  return add_rules(content, identifier, top_level_rules_name, top_level_rules);
}

std::optional<std::string> add_own_frames_rules(WebKitUserContentManager *content,
                                                const std::string &identifier,
                                                const std::string &own_origin) {
  return add_rules(content, identifier, own_frames_rules_name, own_frames_rules(own_origin));
}

void hand_over_stopped_loads(WebKitWebView *view, StoppedNavigation on_stopped) {
  g_signal_connect_data(
      view, "load-failed", G_CALLBACK(on_load_failed), new StoppedNavigation(std::move(on_stopped)),
      [](gpointer data, GClosure *) { delete static_cast<StoppedNavigation *>(data); }, GConnectFlags{});
}

}  // namespace zshell::gtk
