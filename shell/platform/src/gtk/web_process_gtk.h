// The web process of a window's web view: it is ended with the view, and watched for ends of its
// own (a crash, the system's memory limit, a kill): the page is loaded again; when the process ends
// again and again within a short time, the window shows a short message in place of the web view
// instead of staying blank.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace zshell::gtk {

// `start_uri` is loaded again when the view has no address of its own yet.
void watch_web_process(WebKitWebView *view, std::string start_uri);

}  // namespace zshell::gtk
