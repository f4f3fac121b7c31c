// Scripts that the shell injects, kept as .js files beside their C++ and compiled in as text
// constants (see CMakeLists.txt): each is the text of a function that bridge::keyed_script calls.
#pragma once

#include <string_view>

namespace zshell::scripts {

extern const std::string_view bridge;     // bridge.js, in zshell_core
extern const std::string_view file_drop;  // gtk/file_drop.js, in zshell_gtk

}  // namespace zshell::scripts
