// Runs the real application window under test control.
//
// The program starts exactly as the product does, except that the opener records addresses
// instead of launching a browser, and the relay may be pointed at a local test service. The
// test talks to it over standard input and output, one JSON object per line:
//   in:  {"id": N, "eval": "<script body; may await; its return value is the result>"}
//        (with "world": "<name>", in that script world of the page instead of the page's own)
//        {"id": N, "main_gap": true}   -> the longest time in ms that the main loop went without
//        running its timers since the last such request (or the start)
//        {"id": N, "window": true}   -> title, maximized, inner size, minimum size, address
//        {"id": N, "key": "<GDK key name>", "ctrl": true}   -> a key press in the web view
//        {"id": N, "snapshot": "<file.png>"}   -> the web view's visible area as a PNG
//        {"id": N, "restore": true} / {"id": N, "resize": [w, h]}   -> unmaximize / ask for a size
//        {"id": N, "choose": "<path>"}   -> the window's next file dialog is answered with this
//        file, in the dialog: the file is selected there and the dialog accepted, as a person does
//        {"id": N, "window_image": "<file.png>"} / {"id": N, "window_labels": true}   -> the whole
//        window as the X server shows it / the texts of its labels (see window_capture.h)
//   out: {"ready": true} once the window's web view exists
//        {"id": N, "result": ...} or {"id": N, "error": "..."}
//        {"opened": "<address>"} for every address handed to the opener
// Options: --remote https://host:port/ (relay target, also written into the desktop script)
//          --root <file.pem> (a further trusted root for the relay)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>

#include "build_settings.h"
#include "desktop_script.h"
#include "http_exchange.h"
#include "invoke_handler.h"
#include "main_window.h"
#include "start_up.h"
#include "tls_roots.h"
#include "window_capture.h"
#include "zshell/fatal.h"
#include "zshell/runtime.h"

namespace {

using nlohmann::json;

void emit(const json &line) { std::cout << line.dump() << std::endl; }

class RecordingOpener final : public zshell::Opener {
 public:
  std::optional<std::string> open_url(std::string_view url) override {
    emit({{"opened", std::string(url)}});
    return std::nullopt;
  }
};

GtkWindow *main_window() {
  GList *windows = gtk_window_list_toplevels();
  GtkWindow *found = nullptr;
  for (GList *w = windows; w && !found; w = w->next) {
    if (gtk_widget_get_realized(GTK_WIDGET(w->data)) &&
        WEBKIT_IS_WEB_VIEW(gtk_bin_get_child(GTK_BIN(w->data))))
      found = GTK_WINDOW(w->data);
  }
  g_list_free(windows);
  return found;
}

WebKitWebView *main_web_view() {
  GtkWindow *window = main_window();
  return window ? WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window))) : nullptr;
}

json window_state() {
  GtkWindow *window = main_window();
  GtkWidget *view = gtk_bin_get_child(GTK_BIN(window));
  int width = 0, height = 0, screen_x = 0, screen_y = 0;
  gtk_window_get_size(window, &width, &height);
  gdk_window_get_origin(gtk_widget_get_window(view), &screen_x, &screen_y);
  return {{"title", gtk_window_get_title(window)},
          {"maximized", static_cast<bool>(gtk_window_is_maximized(window))},
          {"size", {width, height}},
          {"view", {gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view)}},
          {"screen", {screen_x, screen_y}},  // the web view's top left corner on the screen
          {"uri", webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view)) ?: ""},
          {"zoom", webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view))}};
}

void on_evaluated(GObject *view, GAsyncResult *result, gpointer data) {
  const auto id = static_cast<int>(reinterpret_cast<intptr_t>(data));
  GError *error = nullptr;
  JSCValue *value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    emit({{"id", id}, {"error", error->message}});
    g_error_free(error);
    return;
  }
  char *text = jsc_value_to_json(value, 0);
  emit({{"id", id}, {"result", text ? json::parse(text) : json()}});
  g_free(text);
  g_object_unref(value);
}

void press_key(const json &command) {
  GtkWidget *view = GTK_WIDGET(main_web_view());
  GdkEvent *event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
  event->key.keyval = gdk_keyval_from_name(command["key"].get<std::string>().c_str());
  event->key.state = command.value("ctrl", false) ? GDK_CONTROL_MASK : 0;
  GdkKeymapKey *keys = nullptr;
  gint n = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                        event->key.keyval, &keys, &n) &&
      n > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  }
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_widget_event(view, event);
  gdk_event_free(event);
}

void on_snapshot(GObject *view, GAsyncResult *result, gpointer data) {
  std::unique_ptr<std::pair<int, std::string>> request(static_cast<std::pair<int, std::string> *>(data));
  GError *error = nullptr;
  cairo_surface_t *surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!surface) {
    emit({{"id", request->first}, {"error", error->message}});
    g_error_free(error);
    return;
  }
  const bool written = cairo_surface_write_to_png(surface, request->second.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  emit({{"id", request->first}, {"result", written}});
}

// A timer on the main loop that notes the longest wait between its beats: how long the window
// could not answer.
struct MainLoopBeat {
  gint64 last_us = g_get_monotonic_time();
  double longest_gap_ms = 0;
} main_loop_beat;

gboolean beat(gpointer) {
  const gint64 now = g_get_monotonic_time();
  main_loop_beat.longest_gap_ms =
      std::max(main_loop_beat.longest_gap_ms, (now - main_loop_beat.last_us) / 1000.0);
  main_loop_beat.last_us = now;
  return G_SOURCE_CONTINUE;
}

// The file that the next file dialog is answered with; empty when none is to be.
std::string file_to_choose;

struct DialogAnswer {
  GtkFileChooser *dialog;
  std::string path;
};

// The dialog selects a file once it has read the file's folder, and it may select the previous
// choice first: the file is selected until it is the one selected, and the dialog accepted then.
gboolean accept_when_selected(gpointer data) {
  auto *answer = static_cast<DialogAnswer *>(data);
  char *selected = gtk_file_chooser_get_filename(answer->dialog);
  const bool ready = selected && answer->path == selected;
  g_free(selected);
  if (!ready) {
    gtk_file_chooser_select_filename(answer->dialog, answer->path.c_str());
    return G_SOURCE_CONTINUE;
  }
  gtk_dialog_response(GTK_DIALOG(answer->dialog), GTK_RESPONSE_ACCEPT);
  g_object_unref(answer->dialog);
  delete answer;
  return G_SOURCE_REMOVE;
}

gboolean on_widget_mapped(GSignalInvocationHint *, guint, const GValue *params, gpointer) {
  GObject *widget = G_OBJECT(g_value_get_object(&params[0]));
  if (!GTK_IS_FILE_CHOOSER_DIALOG(widget) || file_to_choose.empty()) return TRUE;
  auto *answer = new DialogAnswer{GTK_FILE_CHOOSER(g_object_ref(widget)), std::exchange(file_to_choose, {})};
  g_timeout_add(20, accept_when_selected, answer);
  return TRUE;
}

void choose_file(const std::string &path) {
  static const gulong mapped_hook = g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0,
                                                               on_widget_mapped, nullptr, nullptr);
  (void)mapped_hook;
  file_to_choose = path;
}

void run_command(const json &command) {
  const int id = command.value("id", 0);
  if (command.contains("eval")) {
    const std::string world = command.value("world", "");
    webkit_web_view_call_async_javascript_function(
        main_web_view(), command["eval"].get<std::string>().c_str(), -1, nullptr,
        world.empty() ? nullptr : world.c_str(), nullptr, nullptr, on_evaluated,
        reinterpret_cast<gpointer>(static_cast<intptr_t>(id)));
  } else if (command.contains("main_gap")) {
    beat(nullptr);  // the wait up to now counts too
    emit({{"id", id}, {"result", std::exchange(main_loop_beat.longest_gap_ms, 0.0)}});
  } else if (command.contains("window")) {
    emit({{"id", id}, {"result", window_state()}});
  } else if (command.contains("restore")) {
    gtk_window_unmaximize(main_window());
    emit({{"id", id}, {"result", true}});
  } else if (command.contains("resize")) {
    gtk_window_resize(main_window(), command["resize"][0].get<int>(), command["resize"][1].get<int>());
    emit({{"id", id}, {"result", true}});
  } else if (command.contains("snapshot")) {
    webkit_web_view_get_snapshot(main_web_view(), WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, on_snapshot,
                                 new std::pair<int, std::string>(id, command["snapshot"].get<std::string>()));
  } else if (command.contains("choose")) {
    choose_file(command["choose"].get<std::string>());
    emit({{"id", id}, {"result", true}});
  } else if (command.contains("window_image")) {
    emit({{"id", id}, {"result", harness::save_window_image(command["window_image"].get<std::string>())}});
  } else if (command.contains("window_labels")) {
    emit({{"id", id}, {"result", harness::window_label_texts()}});
  } else if (command.contains("key")) {
    press_key(command);
    emit({{"id", id}, {"result", true}});
  } else {
    emit({{"id", id}, {"error", "unknown command"}});
  }
}

gboolean on_stdin(GIOChannel *channel, GIOCondition, gpointer) {
  gchar *line = nullptr;
  gsize length = 0;
  const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
  if (status == G_IO_STATUS_EOF) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  if (line) {
    const auto command = json::parse(line, nullptr, false);
    if (command.is_object()) run_command(command);
    g_free(line);
  }
  return G_SOURCE_CONTINUE;
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The product's desktop script with the relay target replaced.
std::string script_for(const std::string &remote) {
  std::string script(zorvek::desktop_script());
  const std::string product_base = std::string("https://") + zorvek::build::remote_host;
  const std::string test_base = remote.substr(0, remote.size() - 1);  // without the trailing "/"
  for (auto at = script.find(product_base); at != std::string::npos; at = script.find(product_base, at))
    script.replace(at, product_base.size(), test_base), at += test_base.size();
  return script;
}

}  // namespace

int main(int argc, char **argv) {
  zshell::set_current_thread_name("main");
  std::string remote, root;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--remote") remote = argv[i + 1];
    if (std::string(argv[i]) == "--root") root = argv[i + 1];
  }
  zshell::OpenerPlugin opener;
  opener.opener = std::make_shared<RecordingOpener>();

  zshell::InvokeHandler handler = [](zshell::Invoke &invoke) { return zorvek::handle_invoke(invoke); };
  if (!remote.empty()) {
    zorvek::ExchangeTestOptions options{zorvek::trust_store_with(read_file(root)), {}};
    zorvek::KvFetchRoute route{
        remote, [options](std::string method, std::string url, std::optional<std::string> body,
                          std::optional<zorvek::HeaderMap> headers) {
          return zorvek::run_kv_fetch_request(std::move(method), std::move(url), std::move(body),
                                              std::move(headers), options);
        }};
    handler = [route](zshell::Invoke &invoke) {
      return zorvek::handle_invoke(invoke, zshell::Runtime::global(), route);
    };
  }
  const std::string script = remote.empty() ? std::string(zorvek::desktop_script()) : script_for(remote);
  zorvek::run_app_with(std::move(opener), std::move(handler), [script](zshell::App &app) {
    auto error = zorvek::open_main_window(app, script);
    if (!error) {
      GIOChannel *in = g_io_channel_unix_new(0);
      g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_stdin, nullptr);
      main_loop_beat.last_us = g_get_monotonic_time();
      g_timeout_add(10, beat, nullptr);
      emit({{"ready", true}, {"origin", app.content_origin()}});
    }
    return error;
  });
}
