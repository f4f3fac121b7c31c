// A bare WebKitGTK window that loads one page from a file: the baseline of the cold-start benchmark.
// Prints the page's first paint as epoch milliseconds, then quits.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

constexpr char first_paint_script[] = R"JS(
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const paint = performance.getEntriesByName('first-contentful-paint')[0];
  return performance.timeOrigin + (paint ? paint.startTime : performance.now());
)JS";

void on_first_paint(GObject *view, GAsyncResult *result, gpointer) {
  JSCValue *value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  std::printf("%.1f\n", value ? jsc_value_to_double(value) : -1.0);
  gtk_main_quit();
}

void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  webkit_web_view_call_async_javascript_function(view, first_paint_script, -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_first_paint, nullptr);
}

}  // namespace

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return 2;
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  GtkWidget *view = webkit_web_view_new();
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  gchar *uri = g_filename_to_uri(argv[1], nullptr, nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_free(uri);
  gtk_main();
}
