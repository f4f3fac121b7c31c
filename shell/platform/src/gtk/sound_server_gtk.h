// The web view's media player reaches the sound server from inside the web view's sandbox, through
// the paths the sandbox was given when its processes started. A server that restarts makes a new
// socket, and one that comes up after the program started makes its first, which such a sandbox
// never sees. Here the sandbox is given the folder of the socket instead, so either is found, and
// the pages of the windows are told when the server comes up with a `devicechange` event of
// `navigator.mediaDevices`, as a browser tells of a new audio output.
#pragma once

#include "app_state.h"

namespace zshell::gtk {

// Gives `app`'s web context (before any of its processes start) the sound server's folder, and
// watches it for the server's socket for as long as the application runs.
void follow_sound_server(AppState &app);

}  // namespace zshell::gtk
