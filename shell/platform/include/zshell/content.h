// The embedded web content and the rules by which it is served.
//
// A ContentTable is made at build time (shell/tools) and compiled into the program: every file as
// one brotli stream, found by its exact URL path through a perfect hash, so start-up does no work
// on it. The table is immutable; every `get` decompresses into a fresh buffer and keeps nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zshell {

struct ContentEntry {
  std::string_view path;               // "/" and the file's path in the content folder, such as "/a/b.html"
  std::span<const std::uint8_t> data;  // the file's bytes as one brotli stream
};

// Further script sources for one HTML page, used only under a content-security policy.
struct PageScriptHashes {
  std::string_view page;
  std::span<const std::string_view> sources;
};

struct ContentTable {
  // In slot order of the perfect hash: a path's slot comes from `hash_key` and `displacements`.
  std::span<const ContentEntry> entries;
  std::uint64_t hash_key = 0;
  std::span<const std::uint32_t> displacements;
  // "'sha256-<base64 digest>'" for every script file (".js"), ordered by text.
  std::span<const std::string_view> script_hashes;
  std::span<const PageScriptHashes> page_script_hashes;

  // Called once when the application starts running; the table needs no preparation.
  void setup() const {}
  // The entry whose path equals `path` byte for byte, or null.
  const ContentEntry *find(std::string_view path) const;
  // The decompressed bytes of the entry at `path`; none when there is no such entry or its
  // stream does not decompress.
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const;
  // Every entry with its stored, still compressed data, in table order.
  std::span<const ContentEntry> list_entries() const { return entries; }
  // The script hashes followed by those of the HTML page at `html_path`.
  std::vector<std::string_view> script_sources(std::string_view html_path) const;
};

// One answer of the content origin.
struct ContentResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order they are sent
  std::vector<std::uint8_t> body;
};

// Answers a request of the content origin `app_origin` (such as "http://zorvek.localhost:47413")
// from `table`. `request_path` is the request URL's path, query and fragment may follow it.
// The path is normalised and tried as itself, with ".html", with "/index.html", and at last the
// root page "/index.html" is served; without any of them the answer is 500 "asset not found: ".
ContentResponse serve_content(const ContentTable &table, std::string_view request_path,
                              std::string_view app_origin);

// The Content-Type for content `bytes` requested as `path`: from the bytes' file signature
// (not for ".svg"), else from the text after the last "." of `path`; "text/html" when neither knows.
std::string_view content_type_for(std::string_view path, std::span<const std::uint8_t> bytes);

}  // namespace zshell
