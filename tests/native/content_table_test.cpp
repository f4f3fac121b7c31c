// The compiled-in content table holds every file of shell/dist exactly, found by exact path only;
// damaged streams count as missing.
#include "content_table.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "content_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_content::Bytes;
using testing_content::FixtureTable;

// Maps "/" plus each regular file's path relative to DIST_DIR, with forward slashes, to the file's
// bytes; folders are walked recursively but never stored themselves.
std::map<std::string, Bytes> files_of_dist() {
  std::map<std::string, Bytes> files;
  for (const auto &entry : fs::recursive_directory_iterator(DIST_DIR)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files["/" + fs::relative(entry.path(), DIST_DIR).generic_string()] =
        Bytes(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// Builds a content-security-policy source: SHA-256 gives 32 bytes, base64 turns them into 44
// characters, and with "'sha256-" and the closing quote the text is 53 long, as checked below.
std::string sha256_source(const Bytes &data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
  // EVP_EncodeBlock writes a terminating zero, so 44 characters plus one fit here and the buffer
  // can be read as a C string.
  unsigned char base64[64] = {};
  EVP_EncodeBlock(base64, digest, static_cast<int>(size));
  return "'sha256-" + std::string(reinterpret_cast<char *>(base64)) + "'";
}

// Three checks: every file on disk is found with equal bytes, no path is listed twice, and the
// listed paths are exactly the disk paths, so nothing extra is embedded.
TEST(EmbeddedContent, HoldsEveryFileOfDistByteForByte) {
  const auto files = files_of_dist();
  const zshell::ContentTable &table = zorvek::embedded_content();
  ASSERT_FALSE(files.empty());
  for (const auto &[path, bytes] : files) {
    const auto served = table.get(path);
    ASSERT_TRUE(served.has_value()) << path;
    EXPECT_TRUE(*served == bytes) << path << " differs from the file";
  }
  std::set<std::string> listed;
  for (const zshell::ContentEntry &entry : table.list_entries()) listed.emplace(entry.path);
  // A set drops repeats, so a set smaller than the list means a path appears twice.
  EXPECT_EQ(listed.size(), table.list_entries().size()) << "a path is listed twice";
  std::set<std::string> on_disk;
  for (const auto &file : files) on_disk.insert(file.first);
  EXPECT_EQ(listed, on_disk);
}

TEST(EmbeddedContent, ScriptHashesAreTheDigestsOfTheScriptFiles) {
  std::vector<std::string> expected;
  for (const auto &[path, bytes] : files_of_dist())
    if (path.ends_with(".js")) expected.push_back(sha256_source(bytes));
  // Sorted because the table's hashes are compared as an ordered sequence.
  std::sort(expected.begin(), expected.end());
  const zshell::ContentTable &table = zorvek::embedded_content();
  const std::vector<std::string> hashes(table.script_hashes.begin(), table.script_hashes.end());
  EXPECT_EQ(hashes, expected);
  for (const std::string &hash : hashes) EXPECT_EQ(hash.size(), 53u) << hash;
  EXPECT_TRUE(table.page_script_hashes.empty());
  // With no per-page hashes, a page's script sources must be exactly the table's script hashes, in
  // the same order.
  const std::vector<std::string_view> sources = table.script_sources("/zorvek-podcast/index.html");
  EXPECT_TRUE(
      std::equal(sources.begin(), sources.end(), table.script_hashes.begin(), table.script_hashes.end()));
}

// get does no folding: a different case, a missing leading slash, a trailing slash, a folder name
// or a near extension all miss; the fallback rules apply only when serving.
TEST(ContentTable, FindsOnlyTheExactPath) {
  const FixtureTable fixture({{"/index.html", "root"}, {"/a/b.js", "script"}});
  const zshell::ContentTable &table = fixture.table();
  EXPECT_EQ(table.get("/a/b.js"), testing_content::bytes_of("script"));
  for (const char *miss : {"/Index.html", "index.html", "/index.htm", "/index.html/", "/a", "/a/", "/a/b",
                           "/a/b.jsx", "", "/A/b.js"})
    EXPECT_FALSE(table.get(miss).has_value()) << miss;
  // A default-built table has no entries and answers nullopt.
  EXPECT_FALSE(zshell::ContentTable{}.get("/index.html").has_value());
}

// Four damaged streams are stored in place of real ones; each must read as missing, while an
// intact neighbour still decodes.
TEST(ContentTable, DamagedStreamCountsAsMissing) {
  Bytes corrupt = testing_content::brotli(std::string(4000, 'x') + "tail");
  // XOR with 0xFF flips every bit of one byte in the middle of the stream.
  corrupt[corrupt.size() / 2] ^= 0xFF;
  Bytes truncated = testing_content::brotli("a text long enough to be cut somewhere in its middle");
  truncated.resize(truncated.size() / 2);
  Bytes trailing = testing_content::brotli("complete");
  // A single byte past a complete stream is enough for the entry to count as missing.
  trailing.push_back(0x00);
  const FixtureTable fixture(
      {{"/corrupt", ""}, {"/truncated", ""}, {"/trailing", ""}, {"/empty-stream", ""}, {"/ok", "fine"}},
      {{"/corrupt", corrupt}, {"/truncated", truncated}, {"/trailing", trailing}, {"/empty-stream", {}}});
  for (const char *path : {"/corrupt", "/truncated", "/trailing", "/empty-stream"})
    EXPECT_FALSE(fixture.table().get(path).has_value()) << path;
  EXPECT_EQ(fixture.table().get("/ok"), testing_content::bytes_of("fine"));
}

// An empty file still compresses to a non-empty stream, unlike "/empty-stream" above, and reads
// back as present and empty.
TEST(ContentTable, EmptyFileRoundTrips) {
  const FixtureTable fixture({{"/empty.txt", ""}});
  const auto bytes = fixture.table().get("/empty.txt");
  ASSERT_TRUE(bytes.has_value());
  EXPECT_TRUE(bytes->empty());
}

TEST(ContentIndex, SendsEveryKeyToItsOwnSlot) {
  std::vector<std::string> owned;
  // 7919 and 10007 are primes and i stays below 10007, so the 3000 numbers are distinct; for
  // example, i = 2 gives 15838 % 10007 = 5831.
  for (int i = 0; i < 3000; ++i) owned.push_back("/assets/file-" + std::to_string(i * 7919 % 10007) + ".png");
  owned.push_back("/");
  // "/" and the empty string are added as edge keys, making 3002 keys in all.
  owned.push_back("");
  const std::vector<std::string_view> keys(owned.begin(), owned.end());
  const zshell::ContentIndex index = zshell::build_content_index(keys);
  ASSERT_EQ(index.key_of_slot.size(), keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) {
    // Every key must land on the slot that records its own index, so the n keys fill the n slots
    // one to one.
    const std::size_t slot = zshell::content_slot(keys[k], index.hash_key, index.displacements, keys.size());
    ASSERT_EQ(index.key_of_slot[slot], k) << keys[k];
  }
}

TEST(ContentIndex, RefusesRepeatedKeys) {
  const std::vector<std::string_view> keys = {"/a", "/b", "/a"};
  // A repeated key is refused with std::invalid_argument instead of being given a slot.
  EXPECT_THROW(zshell::build_content_index(keys), std::invalid_argument);
}

}  // namespace
