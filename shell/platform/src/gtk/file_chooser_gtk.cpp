/*
 * Lets a web view's file-chooser requests be answered through a native GTK file dialog. The dialog
 * is built from the request's title, filter, multiple choice and earlier selection. When the user
 * responds, the chosen filenames are escaped and handed back to the request, or the request is
 * cancelled when nothing was chosen. The request is referenced when the response handler is
 * connected and released there together with the dialog, so both stay alive while the dialog is
 * open.
 */
#include "file_chooser_gtk.h"

#include <gtk/gtk.h>

namespace zshell::gtk {

namespace {

// The web view's own translations, so that the dialog's title reads as the web view shows it.
constexpr char engine_texts[] = "WebKitGTK-4.1";

// Copies each filename out and frees it along with the list that GTK returned; the result is empty
// when nothing was chosen.
std::vector<std::string> chosen_paths(GtkFileChooser *chooser) {
  std::vector<std::string> paths;
  GSList *names = gtk_file_chooser_get_filenames(chooser);
  for (GSList *name = names; name; name = name->next) {
    paths.emplace_back(static_cast<char *>(name->data));
    g_free(name->data);
  }
  g_slist_free(names);
  return paths;
}

// Any response but accept, and an accept with no files, cancels the request. The request and
// dialog references are dropped only after the answer is given.
void on_dialog_response(GtkNativeDialog *dialog, gint response, gpointer request_data) {
  auto *request = WEBKIT_FILE_CHOOSER_REQUEST(request_data);
  const auto paths =
      response == GTK_RESPONSE_ACCEPT ? chosen_paths(GTK_FILE_CHOOSER(dialog)) : std::vector<std::string>{};
  if (paths.empty())
    webkit_file_chooser_request_cancel(request);
  else
    choose_files(request, paths);
  g_object_unref(request);
  g_object_unref(dialog);
}

// The window that holds `view`, when it is shown.
GtkWindow *shown_window_of(WebKitWebView *view) {
  // A view that is not yet inside a window has a toplevel that is not a GtkWindow; the dialog then
  // has no parent.
  GtkWidget *top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return GTK_IS_WINDOW(top) && gtk_widget_get_visible(top) ? GTK_WINDOW(top) : nullptr;
}

gboolean run_file_dialog(WebKitWebView *view, WebKitFileChooserRequest *request, gpointer) {
  const bool several = webkit_file_chooser_request_get_select_multiple(request);
  GtkWindow *parent = shown_window_of(view);
  GtkFileChooserNative *dialog =
      gtk_file_chooser_native_new(g_dgettext(engine_texts, several ? "Select Files" : "Select File"), parent,
                                  GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  // The dialog is modal only when there is a shown parent window to block.
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), parent != nullptr);
  auto *chooser = GTK_FILE_CHOOSER(dialog);
  if (GtkFileFilter *filter = webkit_file_chooser_request_get_mime_types_filter(request))
    gtk_file_chooser_set_filter(chooser, filter);
  gtk_file_chooser_set_select_multiple(chooser, several);
  // Only the first file of an earlier selection is preselected.
  if (const gchar *const *previous = webkit_file_chooser_request_get_selected_files(request))
    gtk_file_chooser_select_filename(chooser, previous[0]);
  // The extra reference keeps the request alive until on_dialog_response releases it.
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), g_object_ref(request));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  // Returning TRUE claims the request, so no later handler answers it.
  return TRUE;
}

}  // namespace

// Only "%" changes. For example, "/tmp/a%20b" becomes "/tmp/a%2520b", which the web view decodes
// back to "/tmp/a%20b".
std::string chooser_answer_path(std::string_view path) {
  std::string text;
  text.reserve(path.size());
  for (const char c : path) {
    if (c == '%')
      text += "%25";
    else
      text += c;
  }
  return text;
}

void choose_files(WebKitFileChooserRequest *request, const std::vector<std::string> &paths) {
  // The escaped strings must outlive the call, because answer holds pointers into their buffers.
  std::vector<std::string> texts;
  for (const auto &path : paths) texts.push_back(chooser_answer_path(path));
  std::vector<const gchar *> answer;
  for (const auto &text : texts) answer.push_back(text.c_str());
  // The request reads the array up to this null entry.
  answer.push_back(nullptr);
  webkit_file_chooser_request_select_files(request, answer.data());
}

void install_file_dialog(WebKitWebView *view) {
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(run_file_dialog), nullptr);
}

}  // namespace zshell::gtk
