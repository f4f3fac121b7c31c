/*
 * Finds the program's window as the first mapped toplevel and reads it whole: its client area
 * copied into a PNG, and the text of every label found by walking its widgets.
 */
#include "window_capture.h"

#include <gtk/gtk.h>

namespace harness {

namespace {

// The list holds no references of its own, so freeing it leaves the windows alive; null when no
// toplevel is mapped.
GtkWidget *program_window() {
  GList *windows = gtk_window_list_toplevels();
  GtkWidget *found = nullptr;
  for (GList *w = windows; w && !found; w = w->next) {
    if (gtk_widget_get_mapped(GTK_WIDGET(w->data))) found = GTK_WIDGET(w->data);
  }
  g_list_free(windows);
  return found;
}

void collect_labels(GtkWidget *widget, gpointer data) {
  auto *texts = static_cast<nlohmann::json *>(data);
  if (GTK_IS_LABEL(widget)) texts->push_back(gtk_label_get_text(GTK_LABEL(widget)));
  // forall also reaches internal children, so labels inside dialogs and other composite widgets
  // count; texts arrive depth first.
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), collect_labels, data);
}

}  // namespace

bool save_window_image(const std::string &file) {
  GtkWidget *window = program_window();
  if (!window) return false;
  GdkWindow *surface = gtk_widget_get_window(window);
  GdkPixbuf *image = gdk_pixbuf_get_from_window(surface, 0, 0, gdk_window_get_width(surface),
                                                gdk_window_get_height(surface));
  if (!image) return false;
  const bool saved = gdk_pixbuf_save(image, file.c_str(), "png", nullptr, nullptr);
  g_object_unref(image);
  return saved;
}

nlohmann::json window_label_texts() {
  nlohmann::json texts = nlohmann::json::array();
  if (GtkWidget *window = program_window()) collect_labels(window, &texts);
  return texts;
}

}  // namespace harness
