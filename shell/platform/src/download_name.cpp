/*
 * Picks a file name for a download: the last segment of the suggested name, or "Download" when
 * that is empty or a dot name, then the first numbered variant that the caller's test reports as
 * free.
 */
#include "zshell/download_name.h"

namespace zshell {

std::string download_file_name(const std::string &suggested) {
  const auto slash = suggested.find_last_of('/');
  std::string name = slash == std::string::npos ? suggested : suggested.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return "Download";
  return name;
}

std::string free_file_name(const std::string &name, const std::function<bool(const std::string &)> &taken) {
  if (!taken(name)) return name;
  const auto dot = name.rfind('.');
  // A leading dot does not start an extension, so ".bashrc" becomes ".bashrc (1)", while
  // "a.tar.gz" becomes "a.tar (1).gz".
  const bool has_extension = dot != std::string::npos && dot > 0;
  const std::string stem = has_extension ? name.substr(0, dot) : name;
  const std::string extension = has_extension ? name.substr(dot) : "";
  for (unsigned n = 1;; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")" + extension;
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace zshell
