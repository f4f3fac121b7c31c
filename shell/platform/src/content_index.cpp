/*
 * Builds and evaluates a slot index that gives each content path its own slot. Keys are hashed
 * under a hash key and split into as many buckets as keys. Going from the largest bucket down,
 * each bucket gets the smallest displacement that sends all its keys to free, distinct slots. If a
 * bucket cannot be placed, or two hashes are equal, the build restarts with the next hash key.
 * content_slot repeats the same hashing at lookup time.
 */
#include "zshell/content_index.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <unordered_set>

namespace zshell {

namespace {

// Tries per bucket before another hash key is taken.
constexpr std::uint32_t max_displacement = 1u << 20;

// Spreads every input bit across the result, so consecutive hash keys or displacements give
// unrelated values.
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// FNV-1a over the key's bytes, started from the hash key, then mixed.
std::uint64_t key_hash(std::string_view key, std::uint64_t hash_key) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ mix(hash_key);
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return mix(h);
}

// The bucket comes from the upper 32 bits, while the slot comes from the whole hash mixed with the
// displacement.
std::size_t bucket_of(std::uint64_t hash, std::size_t bucket_count) { return (hash >> 32) % bucket_count; }

std::size_t slot_of(std::uint64_t hash, std::uint32_t displacement, std::size_t slot_count) {
  return mix(hash + displacement) % slot_count;
}

// Places the keys of one bucket: the first displacement under which they all land on free,
// distinct slots. Returns false when there is none within max_displacement.
bool place_bucket(const std::vector<std::size_t> &members, const std::vector<std::uint64_t> &hashes,
                  std::vector<std::size_t> &slots_taken_by, std::uint32_t &displacement) {
  // SIZE_MAX marks a slot that no key holds yet.
  constexpr std::size_t free_slot = SIZE_MAX;
  std::vector<std::size_t> slots(members.size());
  for (std::uint32_t d = 0; d < max_displacement; ++d) {
    bool fits = true;
    for (std::size_t i = 0; i < members.size() && fits; ++i) {
      slots[i] = slot_of(hashes[members[i]], d, slots_taken_by.size());
      // A slot must be free of earlier buckets' keys and not already chosen by an earlier key of
      // this bucket.
      fits = slots_taken_by[slots[i]] == free_slot &&
             std::find(slots.begin(), slots.begin() + i, slots[i]) == slots.begin() + i;
    }
    if (!fits) continue;
    // Slots are claimed only once the whole bucket fits, so a displacement that fails leaves the
    // table untouched.
    for (std::size_t i = 0; i < members.size(); ++i) slots_taken_by[slots[i]] = members[i];
    displacement = d;
    return true;
  }
  return false;
}

bool try_hash_key(std::span<const std::string_view> keys, std::uint64_t hash_key, ContentIndex &index) {
  const std::size_t count = keys.size();
  std::vector<std::uint64_t> hashes(count);
  std::unordered_set<std::uint64_t> distinct;
  for (std::size_t i = 0; i < count; ++i) {
    hashes[i] = key_hash(keys[i], hash_key);
    // Two keys with equal hashes would share a slot under every displacement, so this hash key is
    // dropped.
    if (!distinct.insert(hashes[i]).second) return false;
  }
  std::vector<std::vector<std::size_t>> buckets(count);
  for (std::size_t i = 0; i < count; ++i) buckets[bucket_of(hashes[i], count)].push_back(i);
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  // The largest buckets are placed while most slots are still free; the stable sort keeps equal
  // sizes in bucket order.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

  index.hash_key = hash_key;
  index.displacements.assign(count, 0);
  // key_of_slot also serves as the occupancy map for place_bucket.
  index.key_of_slot.assign(count, SIZE_MAX);
  for (std::size_t b : order) {
    // The buckets are sorted by size, so the first empty one means all later ones are empty too.
    if (buckets[b].empty()) break;
    if (!place_bucket(buckets[b], hashes, index.key_of_slot, index.displacements[b])) return false;
  }
  return true;
}

}  // namespace

std::size_t content_slot(std::string_view key, std::uint64_t hash_key,
                         std::span<const std::uint32_t> displacements, std::size_t slot_count) {
  const std::uint64_t hash = key_hash(key, hash_key);
  // displacements has one entry per bucket, so its size is the bucket count, which equals the key
  // count at build time: 3 keys give 3 buckets and 3 slots.
  return slot_of(hash, displacements[bucket_of(hash, displacements.size())], slot_count);
}

ContentIndex build_content_index(std::span<const std::string_view> keys) {
  if (std::unordered_set<std::string_view>(keys.begin(), keys.end()).size() != keys.size())
    throw std::invalid_argument("content paths must be distinct");
  ContentIndex index;
  if (keys.empty()) return index;
  // Hash keys are tried upward from 0, so the same keys always give the same index.
  for (std::uint64_t hash_key = 0;; ++hash_key)
    if (try_hash_key(keys, hash_key, index)) return index;
}

}  // namespace zshell
