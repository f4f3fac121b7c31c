// What the GTK backend keeps for the running application; shared by its windows.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "zshell/bridge.h"
#include "zshell/content_server.h"

namespace zshell::gtk {

// Answers one bridge call: `settle(true, json)` resolves, `settle(false, json)` rejects.
using Settle = std::function<void(bool ok, std::string json_text)>;
// Hands a call from a window's page to the shell's command dispatch.
using Dispatch = std::function<void(const std::string &window_label, const std::string &origin,
                                    bridge::Message message, Settle settle)>;

struct AppState {
  std::unique_ptr<ContentServer> server;
  std::string run_key;
  WebKitWebContext *web_context = nullptr;
  std::string plugin_scripts;  // scripts of the plugins, added to every page
  Dispatch dispatch;
  std::map<std::string, GtkWidget *> windows;  // by label, while open
};

}  // namespace zshell::gtk
