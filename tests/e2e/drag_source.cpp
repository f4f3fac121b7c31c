// A small window that offers files, links or text as a drag source, as a file manager or a browser
// does. The test moves the pointer with XTest.
// Usage: zorvek_drag_source [--link | --text] <file, address or text>...
//   (default) text/uri-list, as a file manager offers files: a path is offered as its file
//             address, an address (anything with a scheme) as it is written;
//   --link    a browser's link: text/uri-list, _NETSCAPE_URL, text/x-moz-url, text/html and plain
//             text, all naming the first address as it is written;
//   --text    plain text only (each item on a line of its own).
// Prints "ready <x> <y> <width> <height>" (its place on the screen) once it is shown, and "dropped"
// when a drag from it has ended.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

enum Offered : guint { uri_list, netscape_url, moz_url, html, text };

std::string uri_list_text;
std::string first_address;
std::string plain_text;

void set_bytes(GtkSelectionData *data, const std::string &bytes, gint unit = 8) {
  gtk_selection_data_set(data, gtk_selection_data_get_target(data), unit,
                         reinterpret_cast<const guchar *>(bytes.data()), static_cast<gint>(bytes.size()));
}

// text/x-moz-url is the address and its title, one on each line, in UTF-16.
std::string moz_url_bytes() {
  const std::string line = first_address + "\n" + first_address;
  glong written = 0;
  gunichar2 *utf16 = g_utf8_to_utf16(line.c_str(), -1, nullptr, &written, nullptr);
  std::string bytes(reinterpret_cast<const char *>(utf16), written * sizeof(gunichar2));
  g_free(utf16);
  return bytes;
}

void on_drag_data_get(GtkWidget *, GdkDragContext *, GtkSelectionData *data, guint offered, guint, gpointer) {
  switch (offered) {
    case uri_list:
      set_bytes(data, uri_list_text);
      break;
    case netscape_url:
      set_bytes(data, first_address + "\n" + first_address);
      break;
    case moz_url:
      set_bytes(data, moz_url_bytes(), 16);
      break;
    case html:
      set_bytes(data, "<a href=\"" + first_address + "\">" + first_address + "</a>");
      break;
    default:
      gtk_selection_data_set_text(data, plain_text.c_str(), static_cast<gint>(plain_text.size()));
  }
}

void on_drag_end(GtkWidget *, GdkDragContext *, gpointer) {
  std::printf("dropped\n");
  std::fflush(stdout);
}

gboolean on_mapped(GtkWidget *widget, GdkEvent *, gpointer) {
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
  std::printf("ready %d %d %d %d\n", x, y, gtk_widget_get_allocated_width(widget),
              gtk_widget_get_allocated_height(widget));
  std::fflush(stdout);
  return FALSE;
}

GtkTargetList *offered_targets(const std::string &kind) {
  GtkTargetList *targets = gtk_target_list_new(nullptr, 0);
  if (kind != "--text")
    gtk_target_list_add(targets, gdk_atom_intern_static_string("text/uri-list"), 0, uri_list);
  if (kind == "--link") {
    gtk_target_list_add(targets, gdk_atom_intern_static_string("_NETSCAPE_URL"), 0, netscape_url);
    gtk_target_list_add(targets, gdk_atom_intern_static_string("text/x-moz-url"), 0, moz_url);
    gtk_target_list_add(targets, gdk_atom_intern_static_string("text/html"), 0, html);
  }
  if (kind == "--link" || kind == "--text") gtk_target_list_add_text_targets(targets, text);
  return targets;
}

}  // namespace

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  const std::string kind = argc > 1 && argv[1][0] == '-' ? argv[1] : "";
  for (int i = kind.empty() ? 1 : 2; i < argc; i++) {
    gchar *uri =
        g_uri_peek_scheme(argv[i]) ? g_strdup(argv[i]) : g_filename_to_uri(argv[i], nullptr, nullptr);
    uri_list_text += std::string(uri ? uri : argv[i]) + "\r\n";
    g_free(uri);
    if (first_address.empty()) first_address = argv[i];
    plain_text += std::string(plain_text.empty() ? "" : "\n") + argv[i];
  }
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  GtkWidget *area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(area), gtk_label_new("Dateien"));
  gtk_container_add(GTK_CONTAINER(window), area);
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
  GtkTargetList *targets = offered_targets(kind);
  gtk_drag_source_set_target_list(area, targets);
  gtk_target_list_unref(targets);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
  g_signal_connect(area, "drag-end", G_CALLBACK(on_drag_end), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
}
