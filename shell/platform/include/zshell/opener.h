// The opener facility: hands an address to the system's default program for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zshell {

class Opener {
 public:
  virtual ~Opener() = default;
  // Opens `url` with the default program and returns at once: none when it was handed over,
  // otherwise the system's error text.
  virtual std::optional<std::string> open_url(std::string_view url) = 0;
};

}  // namespace zshell
