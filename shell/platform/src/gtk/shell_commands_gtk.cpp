/*
 * Runs the shell's own page commands. open_url goes to the application's opener. A fixed table of
 * read-only queries answers with the application's identity or the calling window's state. Window
 * queries find their window by the message's window label among the GTK state's windows.
 * set_default_window_icon builds a list of icon sizes from one RGBA image.
 */
#include <gtk/gtk.h>

#include <map>
#include <string_view>

#include "app_state.h"
#include "shell_commands.h"
#include "zshell/acl.h"
#include "zshell/args.h"

namespace zshell {

namespace {

// Reports the size in device pixels: the child's allocated logical size times the scale. For
// example, 800×600 at scale 2 becomes 1600×1200. The window must have a child.
Json inner_size(GtkWindow *window) {
  GtkWidget *child = gtk_bin_get_child(GTK_BIN(window));
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  return {{"width", gtk_widget_get_allocated_width(child) * scale},
          {"height", gtk_widget_get_allocated_height(child) * scale}};
}

using Query = Json (*)(const App &, GtkWindow *);

// The table is built once on the first call; its keys point at string literals, which outlive it.
const std::map<std::string_view, Query> &queries() {
  static const std::map<std::string_view, Query> table = {
      {"plugin:app|name", [](const App &a, GtkWindow *) { return Json(a.identity().name); }},
      {"plugin:app|version", [](const App &a, GtkWindow *) { return Json(a.settings().version); }},
      {"plugin:app|identifier", [](const App &a, GtkWindow *) { return Json(a.settings().identifier); }},
      {"plugin:window|title", [](const App &, GtkWindow *w) { return Json(gtk_window_get_title(w)); }},
      {"plugin:window|is_maximized",
       [](const App &, GtkWindow *w) { return Json(static_cast<bool>(gtk_window_is_maximized(w))); }},
      {"plugin:window|is_visible",
       [](const App &, GtkWindow *w) {
         return Json(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w))));
       }},
      {"plugin:window|is_focused",
       [](const App &, GtkWindow *w) { return Json(static_cast<bool>(gtk_window_is_active(w))); }},
      {"plugin:window|scale_factor",
       [](const App &, GtkWindow *w) { return Json(gtk_widget_get_scale_factor(GTK_WIDGET(w))); }},
      {"plugin:window|inner_size", [](const App &, GtkWindow *w) { return inner_size(w); }},
  };
  return table;
}

// Rejects with the argument error text or the opener's message; on success it resolves with an
// empty Json.
void open_url(const App &app, Invoke &invoke) {
  auto url = ArgReader(invoke.message).required_string("url");
  if (!url) return invoke.resolver.reject(Json(url.error()));
  if (auto error = app.opener().open_url(*url)) return invoke.resolver.reject(Json(*error));
  invoke.resolver.resolve(Json());
}

}  // namespace

bool run_shell_command(const App &app, Invoke &invoke) {
  const std::string &command = invoke.message.command;
  if (command == open_url_command) {
    open_url(app, invoke);
    return true;
  }
  const auto query = queries().find(command);
  // An unknown command returns false and is answered nowhere in this function.
  if (query == queries().end()) return false;
  // Window queries answer for the calling window.
  const auto &windows = app.gtk_state().windows;
  const auto caller = windows.find(invoke.message.window_label);
  // App queries ignore the window, so a missing window is passed to them as null.
  GtkWindow *window = caller == windows.end() ? nullptr : GTK_WINDOW(caller->second);
  // A window query from an unknown label returns false instead of resolving with a null window.
  if (!window && command.starts_with("plugin:window|")) return false;
  invoke.resolver.resolve(query->second(app, window));
  return true;
}

void set_default_window_icon(const WindowIcon &icon) {
  // The pixel copy lives on the heap so that the pixbuf can use it in place; the destroy callback
  // frees it when the last reference to source goes.
  auto *pixels = new std::vector<std::uint8_t>(icon.rgba);
  GdkPixbuf *source = gdk_pixbuf_new_from_data(
      pixels->data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4),
      [](guchar *, gpointer data) { delete static_cast<std::vector<std::uint8_t> *>(data); }, pixels);
  // Window managers and task bars pick the size they show from the list.
  GList *sizes = nullptr;
  for (const int size : desktop_icon_sizes) {
    // Only sizes smaller than the icon's width are made, each scaled down. A 64-wide icon gets a
    // 32 entry but no 128 entry.
    if (size < static_cast<int>(icon.width))
      sizes = g_list_append(sizes, gdk_pixbuf_scale_simple(source, size, size, GDK_INTERP_HYPER));
  }
  // The original image always ends the list at full size.
  sizes = g_list_append(sizes, source);
  gtk_window_set_default_icon_list(sizes);
  // GTK keeps its own references to the pixbufs, so the list and these references are released
  // here.
  g_list_free_full(sizes, g_object_unref);
}

}  // namespace zshell
