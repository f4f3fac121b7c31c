#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app_state.h"
#include "file_chooser_gtk.h"
#include "file_drop_gtk.h"
#include "posted_message_gtk.h"
#include "top_level_guard.h"
#include "web_process_gtk.h"
#include "zshell/app.h"
#include "zshell/url.h"
#include "zshell/window.h"

namespace zshell {

namespace {

// Lives as long as its web view.
struct WebViewData {
  std::string label;
  NavigationHandler on_navigation;
  gtk::AppState *app;
  WebKitWebView *view;
};

// The origin of the page at `uri` as the web view reads it: scheme, host and any port.
std::string origin_of(const char *uri) {
  if (!uri) return {};
  WebKitSecurityOrigin *origin = webkit_security_origin_new_for_uri(uri);
  char *text = webkit_security_origin_to_string(origin);
  std::string result(text ? text : "");
  g_free(text);
  webkit_security_origin_unref(origin);
  return result;
}

// The application's own pages may start sound outside a click of their own: a player that plays
// on after a switch or after reloading its source does so outside any click. Every other page keeps
// the web view's default, under which only muted media start on their own. The web view applies
// these policies to top-level documents alone, and a frame's media follow its top-level document:
// frames of other origins are kept out of the application's pages (top_level_guard.h).
void use_with_page_policies(WebKitPolicyDecision *decision, const char *uri, const std::string &own_origin) {
  if (origin_of(uri) != own_origin) {
    webkit_policy_decision_use(decision);
    return;
  }
  WebKitWebsitePolicies *policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  webkit_policy_decision_use_with_policies(decision, policies);
  g_object_unref(policies);
}

gboolean on_decide_policy(WebKitWebView *, WebKitPolicyDecision *decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto *view = static_cast<WebViewData *>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // A new-window request that no script routed elsewhere opens nothing.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  // The decision does not say which frame navigates; the top-level rules (top_level_guard.h) keep
  // the top-level document on the loopback names and hand what they stop to the handler. Here,
  // in any frame, an address that cannot be read is refused.
  auto *action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char *uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (view->on_navigation && !(uri && parse_url(uri))) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  use_with_page_policies(decision, uri, view->app->server->origin());
  return TRUE;
}

// A reply that may be settled from any thread; it is handed back to the main loop.
struct PendingReply {
  WebKitScriptMessageReply *reply;
  JSCContext *context;
  ContentServer *server;
  std::string envelope;
};

gboolean settle_on_main_thread(gpointer data) {
  auto *pending = static_cast<PendingReply *>(data);
  // The web view copies a reply several times on its way to the page; a large one waits at the
  // content server instead, and the bridge script fetches it from there.
  if (pending->envelope.size() > bridge::large_reply_bytes)
    pending->envelope = bridge::fetch_envelope(pending->server->hold_reply(std::move(pending->envelope)));
  JSCValue *answer = jsc_value_new_string(pending->context, pending->envelope.c_str());
  std::string().swap(pending->envelope);  // the script engine holds its own copy now
  webkit_script_message_reply_return_value(pending->reply, answer);
  g_object_unref(answer);
  g_object_unref(pending->context);
  webkit_script_message_reply_unref(pending->reply);
  delete pending;
  return G_SOURCE_REMOVE;
}

gboolean on_bridge_message(WebKitUserContentManager *, JSCValue *value, WebKitScriptMessageReply *reply,
                           gpointer data) {
  auto *view = static_cast<WebViewData *>(data);
  auto call = gtk::read_bridge_call(value, view->app->run_key);
  if (const auto *refusal = std::get_if<std::string>(&call)) {
    webkit_script_message_reply_return_error_message(reply, refusal->c_str());
    return TRUE;
  }
  webkit_script_message_reply_ref(reply);
  JSCContext *context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  auto settle = [reply, context, server = view->app->server.get()](bool ok, std::string json_text) {
    auto *pending = new PendingReply{
        reply, context, server,
        ok ? bridge::resolve_envelope(std::move(json_text)) : bridge::reject_envelope(std::move(json_text))};
    g_idle_add(settle_on_main_thread, pending);
  };
  view->app->dispatch(view->label, origin_of(webkit_web_view_get_uri(view->view)),
                      std::move(std::get<bridge::Message>(call)), std::move(settle));
  return TRUE;
}

WebKitUserScript *user_script(const std::string &source, bool main_frame_only,
                              const char *const *allow_list) {
  return webkit_user_script_new(
      source.c_str(),
      main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
}

// Scripts of the shell (bridge, plugins) first, then the window's own, all at document start.
WebKitUserContentManager *make_user_content(const gtk::AppState &app, const WindowConfig &config,
                                            WebViewData *view) {
  WebKitUserContentManager *manager = webkit_user_content_manager_new();
  // The bridge and its key go only to documents of the application's own origin: the patterns
  // name the host, and the script itself checks the port; the origin is checked again on every call.
  const std::string own_pages = "http://" + app.server->host() + "/*";
  const char *allow_list[] = {own_pages.c_str(), nullptr};
  const std::string shell_scripts =
      bridge::script(app.run_key, app.server->origin()) + "\n" + app.plugin_scripts;
  webkit_user_content_manager_add_script(manager, user_script(shell_scripts, true, allow_list));
  for (const auto &script : config.init_scripts) {
    webkit_user_content_manager_add_script(manager,
                                           user_script(script.source, script.main_frame_only, nullptr));
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, bridge::channel_name,
                                                                         nullptr);
  g_signal_connect(manager,
                   (std::string("script-message-with-reply-received::") + bridge::channel_name).c_str(),
                   G_CALLBACK(on_bridge_message), view);
  return manager;
}

void set_background(GtkWidget *window, WebKitWebView *web_view, Rgba c) {
  const GdkRGBA colour{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
  webkit_web_view_set_background_color(web_view, &colour);
  char css[96];
  g_snprintf(css, sizeof css, "window { background-color: rgba(%u,%u,%u,%g); }", c.red, c.green, c.blue,
             c.alpha / 255.0);
  GtkCssProvider *provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

struct WindowEntry {
  gtk::AppState *app;
  std::string label;
};

void on_window_destroyed(GtkWidget *, gpointer data) {
  std::unique_ptr<WindowEntry> entry(static_cast<WindowEntry *>(data));
  entry->app->windows.erase(entry->label);
  if (entry->app->windows.empty() && gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace

WindowBuilder::WindowBuilder(App &app, std::string label, std::string content_path) : app_(app) {
  config_.label = std::move(label);
  config_.content_path = std::move(content_path);
}

WindowBuilder &WindowBuilder::title(std::string title) {
  config_.title = std::move(title);
  return *this;
}
WindowBuilder &WindowBuilder::inner_size(double width, double height) {
  config_.inner_size = {width, height};
  return *this;
}
WindowBuilder &WindowBuilder::min_inner_size(double width, double height) {
  config_.min_inner_size = {width, height};
  return *this;
}
WindowBuilder &WindowBuilder::maximized(bool maximized) {
  config_.maximized = maximized;
  return *this;
}
WindowBuilder &WindowBuilder::background_color(Rgba colour) {
  config_.background = colour;
  return *this;
}
WindowBuilder &WindowBuilder::disable_drag_drop_handler() {
  config_.drag_drop_handler = false;
  return *this;
}
WindowBuilder &WindowBuilder::initialization_script(std::string source, bool main_frame_only) {
  config_.init_scripts.push_back({std::move(source), main_frame_only});
  return *this;
}
WindowBuilder &WindowBuilder::on_navigation(NavigationHandler handler) {
  config_.on_navigation = std::move(handler);
  return *this;
}

std::variant<Window, std::string> WindowBuilder::build() {
  gtk::AppState &app = app_.gtk_state();
  if (!app.web_context) return std::string("the web view cannot be created: no web context");

  auto *view = new WebViewData{config_.label, std::move(config_.on_navigation), &app, nullptr};
  WebKitUserContentManager *content = make_user_content(app, config_, view);
  const std::string &identifier = app_.settings().identifier;
  auto error = gtk::add_own_frames_rules(content, identifier, app.server->origin());
  if (!error && view->on_navigation) error = gtk::add_top_level_rules(content, identifier);
  if (error) {
    g_object_unref(content);
    delete view;
    return *error;
  }
  auto *web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context,
                                                "user-content-manager", content, nullptr));
  g_object_unref(content);
  view->view = web_view;
  g_object_set_data_full(G_OBJECT(web_view), "zshell-view", view,
                         [](gpointer data) { delete static_cast<WebViewData *>(data); });
  if (!config_.drag_drop_handler)
    gtk::install_file_drops(web_view, "http://" + app.server->host() + "/*", app.server->origin(),
                            app.run_key);
  gtk::install_file_dialog(web_view);
  g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), view);
  if (view->on_navigation)
    gtk::hand_over_stopped_loads(web_view,
                                 [view](const std::string &address) { (void)view->on_navigation(address); });

  WebKitSettings *settings = webkit_web_view_get_settings(web_view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Painting only what changed on the CPU costs a tenth of compositing the whole view on every frame
  // of an animation; the content is a still form with small animated canvases.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (config_.drag_drop_handler) gtk_drag_dest_unset(GTK_WIDGET(web_view));

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), config_.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(config_.inner_size.width),
                              static_cast<int>(config_.inner_size.height));
  GdkGeometry hints{};
  hints.min_width = static_cast<int>(config_.min_inner_size.width);
  hints.min_height = static_cast<int>(config_.min_inner_size.height);
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  set_background(window, web_view, config_.background);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web_view));
  app.windows[config_.label] = window;
  auto *entry = new WindowEntry{&app, config_.label};
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), entry);
  if (config_.maximized) gtk_window_maximize(GTK_WINDOW(window));
  gtk_widget_show_all(window);

  const std::string start_uri = app.server->origin() + "/" + config_.content_path;
  gtk::watch_web_process(web_view, start_uri);
  webkit_web_view_load_uri(web_view, start_uri.c_str());
  return Window(config_.label);
}

}  // namespace zshell
