#include "zshell/content_server.h"

namespace zshell {

std::vector<uint16_t> content_port_candidates(const std::string &seed) {
  // FNV-1a of the seed picks a port among the unprivileged, non-ephemeral ones.
  uint32_t hash = 2166136261u;
  for (unsigned char c : seed) hash = (hash ^ c) * 16777619u;
  constexpr uint32_t first = 20000, span = 12000, tries = 8;
  std::vector<uint16_t> ports;
  for (uint32_t i = 0; i < tries; ++i) ports.push_back(static_cast<uint16_t>(first + (hash + i * 97) % span));
  return ports;
}

}  // namespace zshell
