// The web view's media player reaches the sound server from inside the web view's sandbox, through
// the paths the sandbox was given when its processes started. A server that restarts makes a new
// socket, and one that comes up after the program started makes its first, which a sandbox given
// the socket alone never sees. Here the sandbox is given the server's own folder instead, so either
// is found, and the pages of the windows are told when the server comes up with a `devicechange`
// event of `navigator.mediaDevices`, as a browser tells of a new audio output. A socket that the
// server list names in any other folder is given alone: no more of that folder enters the sandbox.
#pragma once

#include "app_state.h"

namespace zshell::gtk {

// Gives `app`'s web context (before any of its processes start) the sound server's folder, and
// watches it for the server's socket for as long as the application runs; or the socket alone
// (sound_server_access).
void follow_sound_server(AppState &app);

}  // namespace zshell::gtk
