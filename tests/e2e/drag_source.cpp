// A small window that offers files as a drag source, as a file manager does: a drag started on it
// carries the files' addresses as text/uri-list. The test moves the pointer with XTest.
// Usage: zorvek_drag_source <file or address>...; a path is offered as its file address, an
// address (anything with a scheme) as it is written. Prints "ready <x> <y> <width> <height>" (its
// place on the screen) once it is shown, and "dropped" when a drag from it has ended.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

std::string uri_list;

void on_drag_data_get(GtkWidget *, GdkDragContext *, GtkSelectionData *data, guint, guint, gpointer) {
  gtk_selection_data_set(data, gdk_atom_intern_static_string("text/uri-list"), 8,
                         reinterpret_cast<const guchar *>(uri_list.data()),
                         static_cast<gint>(uri_list.size()));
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

}  // namespace

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  for (int i = 1; i < argc; i++) {
    gchar *uri =
        g_uri_peek_scheme(argv[i]) ? g_strdup(argv[i]) : g_filename_to_uri(argv[i], nullptr, nullptr);
    uri_list += std::string(uri) + "\r\n";
    g_free(uri);
  }
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  GtkWidget *area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(area), gtk_label_new("Dateien"));
  gtk_container_add(GTK_CONTAINER(window), area);
  GtkTargetEntry target{const_cast<gchar *>("text/uri-list"), 0, 0};
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
  g_signal_connect(area, "drag-end", G_CALLBACK(on_drag_end), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
}
