// The base64 writer against the RFC 4648 vectors, and its text when the bytes arrive in pieces
// that split the three-byte groups anywhere.
#include "base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvek {
namespace {

// Appends the pieces of the given sizes in order, then whatever is left in one append; substr
// clamps its length and remove_prefix is clamped too, so sizes past the end give short or empty
// pieces. For 13 bytes split {4, 4, 4} the appends are 4, 4, 4 and a last 1.
std::string encode_in_pieces(std::string_view bytes, const std::vector<std::size_t> &piece_sizes) {
  Base64Writer writer;
  for (std::size_t size : piece_sizes) {
    writer.append(bytes.substr(0, size));
    bytes.remove_prefix(std::min(size, bytes.size()));
  }
  writer.append(bytes);
  return writer.finish();
}

TEST(Base64Writer, RfcVectors) {
  const std::pair<const char *, const char *> vectors[] = {{"", ""},
                                                           {"f", "Zg=="},
                                                           {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},
                                                           {"foob", "Zm9vYg=="},
                                                           {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"}};
  for (const auto &[bytes, text] : vectors) EXPECT_EQ(encode_in_pieces(bytes, {}), text) << bytes;
  // 0xfb 0xff yield '+' and '/', the two symbols outside letters and digits; the explicit length 4
  // keeps the zero byte.
  EXPECT_EQ(encode_in_pieces(std::string("\xfb\xff\x00\x01", 4), {}), "+/8AAQ==");
}

TEST(Base64Writer, PiecesGiveTheSameTextAsTheWhole) {
  // Thirteen bytes leave one over the last full group, so the text ends in "==" and every split
  // must carry partial groups across appends.
  const std::string bytes = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\xfe\xff\x80";
  const std::string whole = encode_in_pieces(bytes, {});
  const std::vector<std::vector<std::size_t>> splits = {{1, 1, 1, 1},
                                                        {2, 2, 2},
                                                        {1, 4},
                                                        {0, 0, 5},
                                                        {2, 1, 5, 1},
                                                        {4, 4, 4},
                                                        {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
  for (const auto &split : splits) {
    EXPECT_EQ(encode_in_pieces(bytes, split), whole) << testing::PrintToString(split);
  }
}

// The second finish gives the text of "f" alone, so finish leaves nothing of "fo" behind.
TEST(Base64Writer, FinishEmptiesTheWriter) {
  Base64Writer writer;
  writer.append("fo");
  EXPECT_EQ(writer.finish(), "Zm8=");
  writer.append("f");
  EXPECT_EQ(writer.finish(), "Zg==");
}

}  // namespace
}  // namespace zorvek
