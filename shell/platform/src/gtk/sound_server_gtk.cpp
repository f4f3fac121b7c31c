#include "sound_server_gtk.h"

#include <glib/gstdio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "zshell/sound_server.h"

namespace zshell::gtk {

namespace {

// A new socket may take a moment to take connections; it is tried this often, this many times.
constexpr guint connect_retry_ms = 100;
constexpr int connect_tries = 30;
// The script world in which the pages are told; their own scripts cannot stand in its way.
constexpr char world_name[] = "zshell-sound";
constexpr char tell_pages[] =
    "if (navigator.mediaDevices) navigator.mediaDevices.dispatchEvent(new Event('devicechange'))";

// True when the server on `socket` takes a connection at once. The connection never waits, so that a
// server that listens but takes none (its backlog full) cannot hold up the window: a local socket
// either connects at once or refuses.
bool takes_connection_now(const std::string &socket) {
  sockaddr_un address{};
  if (socket.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket.c_str(), socket.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const bool taken = connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
  close(fd);
  return taken;
}

struct Watch {
  AppState *app;
  std::string name;    // the socket's name in the watched folder
  std::string socket;  // its path
  guint retry = 0;     // the pending connection try, if any
  int tries_left = 0;
};

std::string environment_value(const char *name) {
  const char *value = g_getenv(name);
  return value ? value : "";
}

void tell_windows(const AppState &app) {
  for (const auto &[label, window] : app.windows) {
    GtkWidget *view = gtk_bin_get_child(GTK_BIN(window));
    if (!WEBKIT_IS_WEB_VIEW(view)) continue;
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), tell_pages, -1, world_name, nullptr, nullptr,
                                        nullptr, nullptr);
  }
}

gboolean try_server(gpointer data) {
  auto *watch = static_cast<Watch *>(data);
  if (takes_connection_now(watch->socket)) {
    tell_windows(*watch->app);
  } else if (--watch->tries_left > 0) {
    return G_SOURCE_CONTINUE;
  }
  watch->retry = 0;
  return G_SOURCE_REMOVE;
}

void on_folder_changed(GFileMonitor *, GFile *child, GFile *, GFileMonitorEvent event, gpointer data) {
  auto *watch = static_cast<Watch *>(data);
  if (event != G_FILE_MONITOR_EVENT_CREATED) return;
  char *name = g_file_get_basename(child);
  const bool is_socket = name && watch->name == name;
  g_free(name);
  if (!is_socket) return;
  watch->tries_left = connect_tries;
  if (!watch->retry) watch->retry = g_timeout_add(connect_retry_ms, try_server, watch);
}

// Watches `folder` for the socket `name` for as long as the process lives. The folder is watched
// where it resolves to, so that its children are reported by the names the server gave them.
void watch_folder(AppState &app, const std::string &folder, const std::string &name) {
  const std::string resolved = resolved_path(folder);
  GFile *watched = g_file_new_for_path(resolved.c_str());
  GFileMonitor *monitor = g_file_monitor_directory(watched, G_FILE_MONITOR_NONE, nullptr, nullptr);
  g_object_unref(watched);
  if (!monitor) return;
  auto *watch = new Watch{&app, name, resolved + '/' + name};
  g_signal_connect_data(
      monitor, "changed", G_CALLBACK(on_folder_changed), watch,
      [](gpointer data, GClosure *) {
        auto *watch = static_cast<Watch *>(data);
        if (watch->retry) g_source_remove(watch->retry);
        delete watch;
      },
      GConnectFlags{});
}

// The engine takes into the sandbox only paths that exist when they are given (it warns of others
// and leaves them out). The server makes its default folder only when it first runs, so that one is
// made here if missing, as the server makes it: for the user alone.
bool is_there(const SoundServerAccess &access) {
  const auto test = access.watched_name ? G_FILE_TEST_IS_DIR : G_FILE_TEST_EXISTS;
  if (g_file_test(access.path.c_str(), test)) return true;
  return access.make_folder && g_mkdir(access.path.c_str(), 0700) == 0;
}

}  // namespace

void follow_sound_server(AppState &app) {
  const auto access =
      sound_server_access({environment_value("PULSE_SERVER"), environment_value("PULSE_RUNTIME_PATH"),
                           environment_value("XDG_RUNTIME_DIR")});
  if (!access || !is_there(*access)) return;
  // Read-only: the pages' processes connect to the socket, which needs no write access.
  webkit_web_context_add_path_to_sandbox(app.web_context, access->path.c_str(), TRUE);
  if (access->watched_name) watch_folder(app, access->path, *access->watched_name);
}

}  // namespace zshell::gtk
