// Keeps the top-level document of a web view on the loopback host names, and documents of other
// origins out of the frames of the application's pages.
//
// The web view's navigation decision does not say which frame navigates, so it cannot keep
// sub-frames out of the navigation handler. Its content rules can tell frames apart: with these
// rules the web view itself stops every load of a top-level document from an http or https
// address on a host other than "localhost" or a name under ".localhost", before anything of it is
// requested, and the stopped address goes to the window's navigation handler. Sub-frames load as
// the page asks, but for those of the application's own pages, which load only its own documents.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

namespace zshell::gtk {

using StoppedNavigation = std::function<void(const std::string &address)>;

// Compiles the rules into the application's cache folder (named by `identifier`) and adds them to
// `content`; the error text when they cannot be compiled.
std::optional<std::string> add_top_level_rules(WebKitUserContentManager *content,
                                               const std::string &identifier);

// Adds rules to `content` under which a frame inside a page of `own_origin` ("http://host:port")
// loads no document of another http or https origin: such a frame would start sound as the page
// may, since the web view gives a frame's media the allowance of its top-level document.
std::optional<std::string> add_own_frames_rules(WebKitUserContentManager *content,
                                                const std::string &identifier, const std::string &own_origin);

// Hands the address of every top-level load that the rules stopped to `on_stopped`, in place of
// the web view's error page; the web view stays on its current document.
void hand_over_stopped_loads(WebKitWebView *view, StoppedNavigation on_stopped);

}  // namespace zshell::gtk
