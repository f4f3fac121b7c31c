#include "web_process_gtk.h"

#include <cstdio>
#include <deque>

namespace zshell::gtk {

namespace {

// This many ends within the span stop the reloading.
constexpr std::size_t ends_before_giving_up = 3;
constexpr gint64 ends_span_us = 60 * G_USEC_PER_SEC;

constexpr char message_markup[] =
    "<span size='x-large' weight='bold' foreground='#F2F2F7'>Die Seite ist mehrmals abgestürzt.</span>\n\n"
    "<span foreground='#AEAEB2'>Sie wird nicht noch einmal geladen. Bitte schließe das Fenster und "
    "starte das Programm neu.</span>";

struct Watch {
  std::string start_uri;
  std::deque<gint64> ends;  // monotonic times of the recent ends
};

const char *reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      break;
  }
  return "ended";
}

// Counts this end and answers whether the page may be loaded again.
bool may_reload(Watch &watch) {
  const gint64 now = g_get_monotonic_time();
  watch.ends.push_back(now);
  while (now - watch.ends.front() > ends_span_us) watch.ends.pop_front();
  return watch.ends.size() < ends_before_giving_up;
}

// Puts the message where the web view was; the view goes with its last web process.
gboolean show_message(gpointer data) {
  auto *view = static_cast<GtkWidget *>(data);
  GtkWidget *window = gtk_widget_get_parent(view);
  if (window) {
    gtk_container_remove(GTK_CONTAINER(window), view);
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), message_markup);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
    gtk_container_add(GTK_CONTAINER(window), label);
    gtk_widget_show(label);
  }
  g_object_unref(view);
  return G_SOURCE_REMOVE;
}

void on_web_process_terminated(WebKitWebView *view, WebKitWebProcessTerminationReason reason, gpointer data) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // ended with its view, below
  auto *watch = static_cast<Watch *>(data);
  if (may_reload(*watch)) {
    std::fprintf(stderr, "zshell: the web view's process %s; loading the page again\n", reason_text(reason));
    const char *uri = webkit_web_view_get_uri(view);
    webkit_web_view_load_uri(view, uri && *uri ? uri : watch->start_uri.c_str());
    return;
  }
  std::fprintf(stderr,
               "zshell: the web view's process %s, %zu times within %lld s; showing a message "
               "instead of loading the page again\n",
               reason_text(reason), watch->ends.size(),
               static_cast<long long>(ends_span_us / G_USEC_PER_SEC));
  // Not inside the view's own signal: the view is taken out of the window.
  g_idle_add(show_message, g_object_ref(view));
}

}  // namespace

void watch_web_process(WebKitWebView *view, std::string start_uri) {
  auto *watch = new Watch{std::move(start_uri), {}};
  g_object_set_data_full(G_OBJECT(view), "zshell-web-process-watch", watch,
                         [](gpointer data) { delete static_cast<Watch *>(data); });
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), watch);
  // Left to itself the web process outlives its view by seconds, and the program's end with it.
  g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget *widget, gpointer) {
                     webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(widget));
                   }),
                   nullptr);
}

}  // namespace zshell::gtk
