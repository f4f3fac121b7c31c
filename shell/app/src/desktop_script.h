// The desktop script: injected at the start of every document of the main window's top frame.
// It routes external links to the default browser, relays same-origin requests under "/api/"
// and "/.netlify/" through kv_fetch, and dresses the page as a desktop window.
#pragma once

#include <string_view>

namespace zorvek {

// The script's text (desktop_script.js with the build settings written in).
std::string_view desktop_script();

}  // namespace zorvek
