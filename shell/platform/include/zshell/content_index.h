// The perfect hash that sends every path of a ContentTable straight to its own slot.
//
// A key's 64-bit hash picks a bucket; the bucket's displacement, chosen at build time, turns the
// same hash into the key's slot. A lookup therefore costs one hash and one comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zshell {

// The slot of `key` among `slot_count` slots; `displacements` must not be empty.
std::size_t content_slot(std::string_view key, std::uint64_t hash_key,
                         std::span<const std::uint32_t> displacements, std::size_t slot_count);

struct ContentIndex {
  std::uint64_t hash_key = 0;
  std::vector<std::uint32_t> displacements;  // one per bucket
  std::vector<std::size_t> key_of_slot;      // slot -> index into the keys given to the builder
};

// Chooses a hash key and displacements under which the distinct `keys` take distinct slots
// 0 … keys.size() − 1. Done at build time.
ContentIndex build_content_index(std::span<const std::string_view> keys);

}  // namespace zshell
