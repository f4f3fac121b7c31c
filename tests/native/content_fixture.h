// A small ContentTable made at test time from path → bytes pairs, brotli-compressed as the
// build tool does; single streams can be replaced to show how damaged entries are treated.
#pragma once

#include <brotli/encode.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "zshell/content.h"
#include "zshell/content_index.h"

namespace testing_content {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

inline Bytes brotli(std::string_view text) {
  Bytes out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t *>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

class FixtureTable {
 public:
  // `files`: path → file bytes; `stored`: path → stored stream, in place of the compressed file.
  explicit FixtureTable(std::initializer_list<std::pair<const std::string, std::string>> files,
                        const std::map<std::string, Bytes> &stored = {}) {
    for (const auto &[path, text] : files) {
      paths_.push_back(path);
      streams_.push_back(stored.contains(path) ? stored.at(path) : brotli(text));
    }
    const std::vector<std::string_view> keys(paths_.begin(), paths_.end());
    index_ = zshell::build_content_index(keys);
    for (std::size_t key : index_.key_of_slot) entries_.push_back({paths_[key], streams_[key]});
    table_ = {entries_, index_.hash_key, index_.displacements, {}, {}};
  }
  FixtureTable(const FixtureTable &) = delete;

  const zshell::ContentTable &table() const { return table_; }

 private:
  std::vector<std::string> paths_;
  std::vector<Bytes> streams_;
  zshell::ContentIndex index_;
  std::vector<zshell::ContentEntry> entries_;
  zshell::ContentTable table_;
};

}  // namespace testing_content
