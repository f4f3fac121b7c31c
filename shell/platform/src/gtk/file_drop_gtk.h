// Files dropped on a web view from outside (a file manager's text/uri-list) reach the page as
// real files. The web view gives the page neither the files nor their addresses, so the page's
// drop event is delivered again with files that the shell hands over as the file dialog does:
// the shell's drop script opens a file input of its own (asking for a type that carries the run
// key), and the shell answers that input's file-chooser request with the files just dropped. The
// page gets files that are read from disk when it reads them, never copies held in memory.
//
// The files of a drop go only to the application's own page that carries the run key, once, and
// only within a few seconds of that drop: files that no page takes are not handed out later. Only
// files on this machine are handed over (zshell/file_address.h): an address naming another host
// is skipped.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace zshell::gtk {

// Watches drags on `view`, adds the drop script to its pages under `own_pages` (an address
// pattern) and answers their requests for the dropped files. Nothing dropped navigates `view` or
// runs in it, and no file, dropped or not, is ever loaded as a page in it. Call before the view's
// own navigation policy is connected, so that these refusals come first, and before any other
// handler of file-chooser requests is connected.
void install_file_drops(WebKitWebView *view, const std::string &own_pages, const std::string &own_origin,
                        const std::string &run_key);

}  // namespace zshell::gtk
