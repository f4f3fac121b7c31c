#include "navigation.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

namespace zorvek {

namespace {

// The shell serves the application's content over http on a ".localhost" host (rule 3); it has
// no content or asset scheme of its own to add here.
constexpr std::array<std::string_view, 3> local_schemes = {"blob", "data", "about"};
constexpr std::array<std::string_view, 2> external_schemes = {"http", "https"};

bool is_one_of(std::string_view word, std::span<const std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

bool is_local_host(std::string_view host) { return host == "localhost" || host.ends_with(".localhost"); }

}  // namespace

bool handle_navigation(zshell::Opener &opener, const zshell::Url &url) {
  if (is_one_of(url.scheme, local_schemes)) return true;
  if (!url.host) return true;
  if (is_local_host(*url.host)) return true;
  if (is_one_of(url.scheme, external_schemes)) {
    (void)opener.open_url(url.text);  // a failure goes unreported: the navigation is refused all the same
    return false;
  }
  return true;
}

bool allow_navigation(zshell::Opener &opener, std::string_view address) {
  const auto url = zshell::parse_url(address);
  return url && handle_navigation(opener, *url);
}

}  // namespace zorvek
