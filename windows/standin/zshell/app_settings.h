// Stand-in until the real header lands from the core branch.
#pragma once
#include <cstdint>
#include <vector>
namespace zshell {
struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};
}  // namespace zshell
