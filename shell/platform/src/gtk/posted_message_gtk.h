// Messages that page scripts post to the shell's script-message channels, read only as far as
// needed: the run key at their start is checked before the rest is copied out of the script engine.
#pragma once

#include <jsc/jsc.h>

#include <string>
#include <variant>

#include "zshell/bridge.h"

namespace zshell::gtk {

// True when the posted `value` is a text that begins with `run_key`.
bool posted_with_key(JSCValue *value, const std::string &run_key);

// The bridge call posted as `value`, or the text it is refused with (bridge::parse), refused by its
// key and its length before the whole text is read.
std::variant<bridge::Message, std::string> read_bridge_call(JSCValue *value, const std::string &run_key);

}  // namespace zshell::gtk
