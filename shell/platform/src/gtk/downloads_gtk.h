// Downloads of the web views, kept as a browser keeps them: each file goes to the user's download
// folder under the name the page suggests (a free variant when it is taken), and a short notice in
// the window says where it went or that it could not be saved.
#pragma once

#include <webkit2/webkit2.h>

namespace zshell::gtk {

void handle_downloads(WebKitWebContext *context);

}  // namespace zshell::gtk
