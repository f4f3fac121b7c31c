// The web content of shell/dist, compiled in at build time (library zorvek_content).
#pragma once

#include "zshell/content.h"

namespace zorvek {

const zshell::ContentTable &embedded_content();

}  // namespace zorvek
