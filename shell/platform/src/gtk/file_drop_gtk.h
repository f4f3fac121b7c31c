// Files dropped on a web view from outside (a file manager's text/uri-list) reach the page as
// real files. The web view gives the page neither the files nor their addresses, so the shell
// reads the files the user dropped and the page's drop event is delivered again with them.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace zshell::gtk {

// Watches drags on `view`, adds the drop script to its pages under `own_pages` (an address
// pattern) and answers their requests for the dropped files. A dropped file is never loaded as a
// page. Call before the view's own navigation policy is connected, so that this refusal comes first.
void install_file_drops(WebKitWebView *view, const std::string &own_pages, const std::string &own_origin,
                        const std::string &run_key);

}  // namespace zshell::gtk
