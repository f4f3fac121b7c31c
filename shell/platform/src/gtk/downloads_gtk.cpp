/*
 * Takes over WebKit downloads for a web context. Each download is saved in the user's download
 * folder under a name that neither an existing file nor another running download holds. A notice
 * in the page then reports success or failure. The state of each download lives in a record
 * attached to its WebKitDownload and is freed with it. A process-wide set reserves each chosen
 * path from decide-destination until finished, which WebKit emits after failed as well.
 */
#include "downloads_gtk.h"

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "zshell/download_name.h"

namespace zshell::gtk {

namespace {

constexpr char saved_text[] = "Gespeichert unter ";
// The first %s takes the file name and the second the folder, in the order on_failed passes them.
constexpr char failed_text[] = "„%s“ konnte nicht in %s gespeichert werden.";

// Destinations of downloads still running: a second download of the same name must not take
// a file that the first has not yet created.
std::set<std::string> &running_destinations() {
  static std::set<std::string> paths;
  return paths;
}

struct DownloadRecord {
  std::string path;
  std::string folder;
  std::string name;
  bool failed = false;
};

DownloadRecord &record_of(WebKitDownload *download) {
  // The record is created on the first call for a download and deleted by GLib when the download
  // object is finalized.
  auto *record = static_cast<DownloadRecord *>(g_object_get_data(G_OBJECT(download), "zshell-download"));
  if (!record) {
    record = new DownloadRecord;
    g_object_set_data_full(G_OBJECT(download), "zshell-download", record,
                           [](gpointer data) { delete static_cast<DownloadRecord *>(data); });
  }
  return *record;
}

// The user's download folder (XDG), or the home folder where none is set.
std::string download_folder() {
  // g_get_user_special_dir can return null when no download folder is configured.
  const char *folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return folder ? folder : g_get_home_dir();
}

// A notice at the foot of the page, in the window's dark look; a failure stays until clicked.
void show_notice(WebKitDownload *download, bool ok, const std::string &text) {
  WebKitWebView *view = webkit_download_get_web_view(download);
  if (!view) return;
  // ok and text enter the script as JSON literals, so quotes or newlines in the text stay inside a
  // string. textContent shows the text as plain text, the shadow root keeps the page's styles off
  // the notice, and a new notice replaces the old one.
  const std::string script = R"JS(((ok, text) => {
  const id = 'zshell-download-notice';
  document.getElementById(id)?.remove();
  const host = document.createElement('div');
  host.id = id;
  host.dataset.kind = ok ? 'ok' : 'err';
  const root = host.attachShadow({ mode: 'open' });
  root.innerHTML = `<style>
    div { position: fixed; left: 50%; bottom: 52px; transform: translateX(-50%); z-index: 2147483647;
      max-width: min(720px, calc(100vw - 48px)); box-sizing: border-box; padding: 10px 16px; border-radius: 10px;
      background: rgba(44,44,46,.97); color: #F5F5F7; border: 1px solid rgba(255,255,255,.12);
      box-shadow: 0 12px 36px rgba(0,0,0,.55); font: 13px/1.45 -apple-system, BlinkMacSystemFont, "Helvetica Neue",
      Arial, sans-serif; overflow-wrap: anywhere; cursor: default; }
    div.err { color: #FF8A8A; border-color: rgba(255,138,138,.45); }
  </style><div role="status"></div>`;
  const box = root.querySelector('div');
  box.className = host.dataset.kind;
  box.textContent = text;
  host.addEventListener('click', () => host.remove());
  (document.body || document.documentElement).append(host);
  if (ok) setTimeout(() => host.remove(), 8000);
})()JS" + nlohmann::json(ok).dump() +
                             ", " + nlohmann::json(text).dump() + ");";
  // Nothing awaits the script's result.
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, "zshell-notice", nullptr, nullptr, nullptr,
                                      nullptr);
}

gboolean on_decide_destination(WebKitDownload *download, const char *suggested, gpointer) {
  DownloadRecord &record = record_of(download);
  record.folder = download_folder();
  // The folder is created if missing. A failure here shows up later as a failed download.
  g_mkdir_with_parents(record.folder.c_str(), 0755);
  const auto taken = [&record](const std::string &name) {
    gchar *path = g_build_filename(record.folder.c_str(), name.c_str(), nullptr);
    // A name is taken if a file exists at that path or a running download has reserved it.
    const bool used = g_file_test(path, G_FILE_TEST_EXISTS) || running_destinations().contains(path);
    g_free(path);
    return used;
  };
  // For example, "dir/report.pdf", with report.pdf already in the folder, becomes "report
  // (1).pdf".
  record.name = free_file_name(download_file_name(suggested ? suggested : ""), taken);
  gchar *path = g_build_filename(record.folder.c_str(), record.name.c_str(), nullptr);
  record.path = path;
  g_free(path);
  // The path stays reserved until on_finished erases it.
  running_destinations().insert(record.path);
  gchar *uri = g_filename_to_uri(record.path.c_str(), nullptr, nullptr);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  // TRUE tells WebKit that the destination has been decided.
  return TRUE;
}

void on_failed(WebKitDownload *download, GError *error, gpointer) {
  DownloadRecord &record = record_of(download);
  record.failed = true;
  // A download the user cancelled is still marked failed, so no success notice follows, but it
  // shows no failure notice.
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) return;
  g_printerr("download of %s failed: %s\n", record.path.c_str(), error ? error->message : "unknown error");
  // A download can fail before it has a destination.
  const std::string name = record.name.empty() ? download_file_name("") : record.name;
  const std::string folder = record.folder.empty() ? download_folder() : record.folder;
  gchar *text = g_strdup_printf(failed_text, name.c_str(), folder.c_str());
  show_notice(download, false, text);
  g_free(text);
}

// Emitted after "failed" too.
void on_finished(WebKitDownload *download, gpointer) {
  DownloadRecord &record = record_of(download);
  // For a download that never got a destination, the path is empty, and erasing it changes
  // nothing.
  running_destinations().erase(record.path);
  if (!record.failed) show_notice(download, true, saved_text + record.path);
}

void on_download_started(WebKitWebContext *, WebKitDownload *download, gpointer) {
  // Overwriting is refused, so a file appearing between the name check and the write makes the
  // download fail and does not replace that file.
  webkit_download_set_allow_overwrite(download, FALSE);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

void handle_downloads(WebKitWebContext *context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace zshell::gtk
