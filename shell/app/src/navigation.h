// The navigation policy of the window "main": it keeps the window on the application's own
// content and hands external web addresses to the system's default program.
#pragma once

#include <string_view>

#include "zshell/opener.h"
#include "zshell/url.h"

namespace zorvek {

// Decides one top-level navigation to `url`, parsed and normalised by the web-view layer: true
// lets it go ahead; false cancels it after `opener` was given the address (its outcome is not
// used). The first rule that matches decides:
//   1. a local scheme (blob, data, about): allow;
//   2. no host (mailto:, javascript:, file:///…): allow;
//   3. the host "localhost" or any host ending in ".localhost", on any port: allow;
//   4. http or https on any other host: open outside, refuse;
//   5. anything else (ftp, ws, … with a host): allow.
bool handle_navigation(zshell::Opener &opener, const zshell::Url &url);

// The navigation handler of the window "main", given the address as the web view hands it: parsed
// by the platform's parser and decided by handle_navigation; an address that does not parse is
// refused, since nothing can tell where it would lead.
bool allow_navigation(zshell::Opener &opener, std::string_view address);

}  // namespace zorvek
