// The application builder and the running application.
//
// A program assembles its application from one opener plugin, one invoke handler and one
// setup hook, then runs it with its compiled-in AppSettings. `run` builds the application
// (display, content server, web context, plugins) and gives the calling thread to the event
// loop; the process ends from inside the loop, with the loop's exit code, when the last window
// has closed. Only a build error comes back.
//
// Page commands arrive on the main thread through the IPC bridge and pass the permission check
// of the calling window's grant first: "plugin:" commands go to the shell's own handlers, all
// others to the invoke handler, which says whether it took the call.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "zshell/app_settings.h"
#include "zshell/invoke.h"
#include "zshell/opener_plugin.h"

namespace zshell {

namespace gtk {
struct AppState;
}

// A cheap, shareable handle to the running application.
class App {
 public:
  const AppSettings &settings() const;
  const AppIdentity &identity() const { return settings().identity; }
  // "http://<host>:<port>" of the application's own content.
  const std::string &content_origin() const;
  Opener &opener() const;
  App clone() const { return *this; }

  gtk::AppState &gtk_state() const;  // for the backend's own files

  struct Impl;
  explicit App(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

 private:
  std::shared_ptr<Impl> impl_;
};

using InvokeHandler = std::function<bool(Invoke &invoke)>;
// Returns an error text when the window cannot be made.
using SetupHook = std::function<std::optional<std::string>(App &app)>;

class Builder {
 public:
  Builder &plugin(OpenerPlugin opener);
  Builder &invoke_handler(InvokeHandler handler);
  Builder &setup(SetupHook hook);

  // Builds the application and runs its event loop; comes back only with a build error.
  std::string run(AppSettings settings);

 private:
  std::optional<OpenerPlugin> opener_;
  InvokeHandler invoke_handler_;
  SetupHook setup_;
};

}  // namespace zshell
