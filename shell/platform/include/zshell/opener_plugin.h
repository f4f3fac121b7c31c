// The opener plugin: the shell's facility for opening addresses with the system's default
// program, as the command "plugin:opener|open_url" (argument `url`) for page scripts, and with
// a link-click script in every page that hands new-window clicks on http, https, mailto and tel
// links to that command instead of the web view.
#pragma once

#include <memory>
#include <string>

#include "zshell/opener.h"

namespace zshell {

struct OpenerPlugin {
  static constexpr char name[] = "opener";
  // Opens the addresses; the system's default-program launcher unless a test replaces it.
  std::shared_ptr<Opener> opener = system_opener();

  static std::shared_ptr<Opener> system_opener();
  // The link-click script added to every page (window, bubble phase).
  static std::string link_click_script();
};

}  // namespace zshell
