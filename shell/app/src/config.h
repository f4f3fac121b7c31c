// The application's compiled-in configuration: identity, command grant, content, window icon.
#pragma once

#include "zshell/app_settings.h"

namespace zorvek {

inline constexpr char main_window_label[] = "main";

zshell::AppIdentity app_identity();

// The commands the application's own pages in the window "main" may call: the shell's read-only
// queries of the application, its windows and web views, its events and paths, and the opener's
// open-URL (web, mail and phone addresses only) and reveal commands. None of them creates,
// closes, moves, retitles or resizes a window. The application's own command kv_fetch needs no
// entry; pages of other origins may call nothing.
zshell::CommandGrant main_window_grant();

// Makes the whole configuration around `content`; runs once, on the context thread.
zshell::AppSettings build_app_context(zshell::ContentTable content);

}  // namespace zorvek
