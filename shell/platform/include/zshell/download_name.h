// Names of downloaded files in the download folder.
#pragma once

#include <functional>
#include <string>

namespace zshell {

// A plain file name made of the name a page suggests: only its last path part, and "Download"
// when nothing usable is left.
std::string download_file_name(const std::string &suggested);

// The first of "name.ext", "name (1).ext", "name (2).ext", … that `taken` does not claim. The number
// goes before the last extension; a leading dot does not start one.
std::string free_file_name(const std::string &name, const std::function<bool(const std::string &)> &taken);

}  // namespace zshell
