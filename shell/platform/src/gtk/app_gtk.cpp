/*
 * Runs the application on GTK and WebKit. Builder::run starts the loopback content server and
 * creates a sandboxed web context with data and cache folders per identifier. It wires up the
 * sound server and downloads, and installs the dispatch that passes page commands through the
 * permission check to the shell's or the program's handler. The setup hook runs on the main loop's
 * first idle turn. When gtk_main returns, the process ends without static destructors. The
 * dispatch holds App::Impl only weakly.
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

#include "app_state.h"
#include "downloads_gtk.h"
#include "shell_commands.h"
#include "sound_server_gtk.h"
#include "termination_gtk.h"
#include "zshell/acl.h"
#include "zshell/app.h"
#include "zshell/content.h"
#include "zshell/fatal.h"

namespace zshell {

struct App::Impl {
  AppSettings settings;
  std::shared_ptr<Opener> opener;
  InvokeHandler invoke_handler;
  gtk::AppState gtk;
};

const AppSettings &App::settings() const { return impl_->settings; }
const std::string &App::content_origin() const { return impl_->gtk.server->origin(); }
Opener &App::opener() const { return *impl_->opener; }
gtk::AppState &App::gtk_state() const { return impl_->gtk; }

Builder &Builder::plugin(OpenerPlugin opener) {
  opener_ = std::move(opener);
  return *this;
}
Builder &Builder::invoke_handler(InvokeHandler handler) {
  invoke_handler_ = std::move(handler);
  return *this;
}
Builder &Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

namespace {

// The content host: the identifier's last part under ".localhost", e.g. "zorvekpodcast.localhost".
std::string content_host(const std::string &identifier) {
  const auto dot = identifier.rfind('.');
  // For example, "a.b.Tool" gives "Tool.localhost", and an identifier without a dot is used whole.
  return identifier.substr(dot == std::string::npos ? 0 : dot + 1) + ".localhost";
}

HttpAnswer to_http(ContentResponse response) {
  return {response.status, std::move(response.headers),
          std::string(response.body.begin(), response.body.end())};
}

WebKitWebContext *make_web_context(const std::string &identifier) {
  // The XDG user data and cache folders, each with the identifier appended, so every identifier
  // keeps its own storage.
  char *data_dir = g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr);
  char *cache_dir = g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr);
  WebKitWebsiteDataManager *data = webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  WebKitWebContext *context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

std::string url_argument(const InvokePayload &payload) {
  const auto *args = std::get_if<Json>(&payload);
  // A payload that is not a JSON object, or that lacks a string "url", gives an empty string.
  if (!args || !args->is_object()) return {};
  const auto url = args->find("url");
  return url != args->end() && url->is_string() ? url->get<std::string>() : std::string();
}

// Every page command: permission check, then the shell's own handler or the program's.
void dispatch(App::Impl &app, App handle, const std::string &label, const std::string &origin,
              bridge::Message message, gtk::Settle settle) {
  Invoke invoke{
      {std::move(message.command), std::move(message.payload), label, origin},
      Resolver([settle = std::move(settle)](Settlement s) { settle(s.resolved, std::move(s.json)); })};
  const std::string url = url_argument(invoke.message.payload);
  // The third field tells whether the calling page is served from the application's own content
  // origin.
  const CommandCall call{invoke.message.command, label, origin == app.gtk.server->origin(), url};
  // A refused command is rejected with the refusal's text, and neither handler runs.
  if (auto refusal = check_command(app.settings.main_window_grant, call)) {
    invoke.resolver.reject(Json(*refusal));
    return;
  }
  // Commands with the shell prefix never reach the program's handler. Without a program handler,
  // any other command counts as not taken.
  const bool taken = invoke.message.command.starts_with(shell_command_prefix)
                         ? run_shell_command(handle, invoke)
                         : app.invoke_handler && app.invoke_handler(invoke);
  if (!taken) invoke.resolver.reject(Json(command_not_found(invoke.message.command)));
}

struct ReadyCall {
  App app;
  SetupHook setup;
};

gboolean on_ready(gpointer data) {
  // Takes ownership of the ReadyCall allocated for g_idle_add, so it is freed after this single
  // run.
  std::unique_ptr<ReadyCall> ready(static_cast<ReadyCall *>(data));
  // The content table's setup runs before the program's hook.
  ready->app.settings().content.setup();
  if (ready->setup) {
    // A setup error ends the process through fatal, so the main loop never runs without a
    // completed setup.
    if (auto error = ready->setup(ready->app)) fatal("Failed to setup app: " + *error);
  }
  // Removes the idle source, so this runs once.
  return G_SOURCE_REMOVE;
}

}  // namespace

std::string Builder::run(AppSettings settings) {
  // Without a display, run returns an error that names DISPLAY, or "(none)" when it is unset or
  // empty.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char *display = g_getenv("DISPLAY");
    return std::string("failed to initialise GTK: cannot open display ") +
           (display && *display ? display : "(none)");
  }
  auto impl = std::make_shared<App::Impl>();
  impl->settings = std::move(settings);
  impl->opener = opener_ ? opener_->opener : OpenerPlugin::system_opener();
  impl->invoke_handler = std::move(invoke_handler_);

  const ContentTable &table = impl->settings.content;
  // The handler is built before the server's origin is known, so it reads the origin through this
  // shared string, which is filled in once start has succeeded. The table is captured by reference
  // into impl->settings, which lives as long as impl.
  auto origin = std::make_shared<std::string>();
  auto server = ContentServer::start(
      content_host(impl->settings.identifier), impl->settings.identifier,
      [&table, origin](const std::string &path) { return to_http(serve_content(table, path, *origin)); });
  // A start failure becomes run's result, and no window is created.
  if (auto *error = std::get_if<std::string>(&server)) return *error;
  impl->gtk.server = std::move(std::get<0>(server));
  *origin = impl->gtk.server->origin();

  impl->gtk.run_key = bridge::make_run_key();
  impl->gtk.web_context = make_web_context(impl->settings.identifier);
  gtk::follow_sound_server(impl->gtk);
  gtk::handle_downloads(impl->gtk.web_context);
  if (opener_) impl->gtk.plugin_scripts = OpenerPlugin::link_click_script();
  if (impl->settings.window_icon) set_default_window_icon(*impl->settings.window_icon);

  App app(impl);
  // impl->gtk holds the dispatch. A strong capture would keep impl alive through itself, so the
  // dispatch locks a weak pointer and drops calls once impl is gone.
  std::weak_ptr<App::Impl> weak = impl;
  impl->gtk.dispatch = [weak](const std::string &label, const std::string &page_origin,
                              bridge::Message message, gtk::Settle settle) {
    if (auto strong = weak.lock())
      dispatch(*strong, App(strong), label, page_origin, std::move(message), settle);
  };
  // The setup hook is deferred until gtk_main is running, so it can open windows.
  g_idle_add(on_ready, new ReadyCall{app, std::move(setup_)});
  gtk::end_loop_on_termination_signals(impl->gtk);
  gtk_main();
  gtk::end_helper_processes(impl->gtk);
  // The last window has closed. Relay calls may still run on other threads, so the process ends
  // here without running static destructors or exit handlers under them.
  std::fflush(nullptr);
  // On success run never returns, so only failures reach its caller as a string.
  std::_Exit(0);
}

}  // namespace zshell
