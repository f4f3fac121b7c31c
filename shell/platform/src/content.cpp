/*
 * Looks up and unpacks the application's stored content. find maps a path to its single slot
 * through the index from content_index and confirms the stored path there. get decompresses the
 * entry's brotli data, and script_sources gathers the script hashes allowed on one page.
 */
#include "zshell/content.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

#include "zshell/content_index.h"

namespace zshell {

namespace {

using BrotliDecoder = std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)>;

// The one brotli stream `stream` decompressed; none when it is corrupt, truncated or followed by
// further bytes. The buffer starts with the stored size and grows as the stream needs.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stream) {
  BrotliDecoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  // At least one byte, since doubling a buffer of size zero would never grow it; e.g. 1000 stored
  // bytes start a 1000-byte buffer that grows to 2000, 4000 and so on.
  std::vector<std::uint8_t> out(std::max<std::size_t>(stream.size(), 1));
  std::size_t available_in = stream.size();
  const std::uint8_t *next_in = stream.data();
  std::size_t produced = 0;
  for (;;) {
    std::size_t available_out = out.size() - produced;
    std::uint8_t *next_out = out.data() + produced;
    const auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out,
                                                      &next_out, nullptr);
    // The decoder moves next_out forward and shrinks available_out, so what is left gives the
    // bytes written so far, which the next round keeps.
    produced = out.size() - available_out;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes left after the stream's end make the whole entry unreadable.
      if (available_in != 0) return std::nullopt;
      out.resize(produced);
      return out;
    }
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;
    out.resize(out.size() * 2);
  }
}

}  // namespace

const ContentEntry *ContentTable::find(std::string_view path) const {
  if (entries.empty()) return nullptr;
  // Every path maps to some slot, stored or not, so comparing the stored path tells a hit from a
  // stranger.
  const ContentEntry &entry = entries[content_slot(path, hash_key, displacements, entries.size())];
  return entry.path == path ? &entry : nullptr;
}

std::optional<std::vector<std::uint8_t>> ContentTable::get(std::string_view path) const {
  const ContentEntry *entry = find(path);
  if (entry == nullptr) return std::nullopt;
  return decompress(entry->data);
}

std::vector<std::string_view> ContentTable::script_sources(std::string_view html_path) const {
  // Hashes allowed on every page come first, then those listed for html_path, which must match the
  // page name exactly.
  std::vector<std::string_view> sources(script_hashes.begin(), script_hashes.end());
  for (const PageScriptHashes &page : page_script_hashes)
    if (page.page == html_path) sources.insert(sources.end(), page.sources.begin(), page.sources.end());
  return sources;
}

}  // namespace zshell
