// The application's compiled-in configuration: identity, command grant, content, window icon.
#pragma once

#include "zshell/app_settings.h"

namespace zorvek {

inline constexpr char main_window_label[] = "main";

zshell::AppIdentity app_identity();

// The commands the application's own pages in the window "main" may call: the shell's default
// sets of its app, event, image, menu, path, resources and tray commands, the read-only queries
// of its windows and web views, and the opener's open-URL (web, mail and phone addresses only) and
// reveal commands. None of them creates, closes, moves, retitles or resizes a window or opens
// developer tools; a granted command that the shell does not implement is answered as not found.
// The application's own command kv_fetch needs no entry; pages of other origins may call nothing.
zshell::CommandGrant main_window_grant();

// Makes the whole configuration around `content`; runs once, on the context thread.
zshell::AppSettings build_app_context(zshell::ContentTable content);

}  // namespace zorvek
