#include "termination_gtk.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zshell::gtk {

namespace {

constexpr gint64 helper_wait_limit_us = 3 * G_USEC_PER_SEC;
constexpr guint helper_poll_interval_ms = 20;

void destroy_windows(AppState &app) {
  std::vector<GtkWidget *> open;
  for (const auto &[label, window] : app.windows) open.push_back(window);
  for (GtkWidget *window : open) gtk_widget_destroy(window);
}

// Closes every window as the user would; the last one to go ends the event loop.
gboolean close_all_windows(gpointer data) {
  auto *app = static_cast<AppState *>(data);
  if (app->windows.empty()) gtk_main_quit();
  destroy_windows(*app);
  return G_SOURCE_CONTINUE;
}

struct ProcessEntry {
  std::string name;  // the kernel's command name, at most 15 bytes
  long parent = -1;
};

// Name and parent from /proc/<pid>/stat; the name, between parentheses, may hold blanks.
ProcessEntry read_process(const std::filesystem::path &process) {
  std::ifstream stat(process / "stat");
  std::string line;
  std::getline(stat, line);
  const auto name_start = line.find('('), name_end = line.rfind(')');
  if (name_start == std::string::npos || name_end == std::string::npos || name_end + 4 > line.size())
    return {};
  return {line.substr(name_start + 1, name_end - name_start - 1),
          std::strtol(line.c_str() + name_end + 4, nullptr, 10)};
}

// The web view's helpers: its own processes and the sandbox's launcher and bus proxy. Other
// children, such as a browser the opener started, are not waited for.
bool is_web_view_helper(const std::string &name) {
  return name.starts_with("WebKit") || name == "bwrap" || name == "xdg-dbus-proxy";
}

// Whether a helper of the web view, running or ended but not yet collected, is a child of this process.
bool has_helper_processes() {
  const long self = getpid();
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator("/proc", error)) {
    if (entry.path().filename().string().find_first_not_of("0123456789") != std::string::npos) continue;
    const ProcessEntry process = read_process(entry.path());
    if (process.parent == self && is_web_view_helper(process.name)) return true;
  }
  return false;
}

gboolean wake(gpointer) { return G_SOURCE_CONTINUE; }

// The web view's sandbox leaves a folder per helper process, "webkit-<program's pid>-<n>", under
// ".flatpak" in the user's runtime folder (the cache folder when the session has none), and
// does not remove it; the program removes its own once the helpers have ended.
void remove_sandbox_folders() {
  const std::filesystem::path folder = std::filesystem::path(g_get_user_runtime_dir()) / ".flatpak";
  const std::string own_prefix = "webkit-" + std::to_string(getpid()) + "-";
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().filename().string().starts_with(own_prefix)) std::filesystem::remove_all(entry, error);
  }
  std::filesystem::remove(folder, error);  // only when empty: other programs' folders stay
}

}  // namespace

void end_loop_on_termination_signals(AppState &app) {
  for (const int signal : {SIGTERM, SIGINT}) g_unix_signal_add(signal, close_all_windows, &app);
}

void end_helper_processes(AppState &app) {
  destroy_windows(app);  // those still open when the loop was ended another way
  g_clear_object(&app.web_context);
  const guint ticker = g_timeout_add(helper_poll_interval_ms, wake, nullptr);
  const gint64 deadline = g_get_monotonic_time() + helper_wait_limit_us;
  while (has_helper_processes() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(ticker);
  if (!has_helper_processes()) remove_sandbox_folders();
}

}  // namespace zshell::gtk
