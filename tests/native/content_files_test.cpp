// The web content folder holds every file the program embeds, images at their pixel sizes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>

namespace {

struct PngSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// PNG stores its integers most significant byte first, so the bytes 00 00 01 00 give 256.
uint32_t read_be32(const unsigned char *p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Reads width, height and colour type from the IHDR chunk that opens every PNG.
bool read_png_header(const std::string &path, PngSize &size, int &colour_type) {
  std::ifstream in(path, std::ios::binary);
  // Twenty-six bytes reach the colour type: 8 of signature, 4 of chunk length and 4 of chunk type,
  // then width at 16, height at 20, bit depth at 24 and colour type at 25.
  std::array<unsigned char, 26> head{};
  // A file that cannot be opened, or one shorter than 26 bytes, makes the read fail and returns
  // false.
  if (!in.read(reinterpret_cast<char *>(head.data()), head.size())) return false;
  static constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Anything other than the standard PNG signature in the first eight bytes is rejected before the
  // size fields are read.
  if (!std::equal(std::begin(signature), std::end(signature), head.begin())) return false;
  size = {read_be32(&head[16]), read_be32(&head[20])};
  colour_type = head[25];
  return true;
}

struct ImageCase {
  const char *path;
  uint32_t width;
  uint32_t height;
};

class ContentImages : public testing::TestWithParam<ImageCase> {};

TEST_P(ContentImages, IsRgbaPngOfItsSize) {
  const auto &c = GetParam();
  PngSize size;
  int colour_type = -1;
  // DIST_DIR is supplied by the build; each case path begins with '/' so it can be appended
  // directly.
  ASSERT_TRUE(read_png_header(std::string(DIST_DIR) + c.path, size, colour_type)) << c.path;
  EXPECT_EQ(size.width, c.width) << c.path;
  EXPECT_EQ(size.height, c.height) << c.path;
  // In the PNG header, colour type 6 means truecolour with alpha.
  EXPECT_EQ(colour_type, 6) << c.path << " is not 8-bit RGBA";
}

INSTANTIATE_TEST_SUITE_P(Artwork, ContentImages,
                         testing::Values(ImageCase{"/assets/logo-word-white.png", 400, 81},
                                         ImageCase{"/assets/logo-mark-white.png", 291, 64},
                                         ImageCase{"/assets/appicons/zorvek-podcast-180.png", 180, 180},
                                         ImageCase{"/assets/appicons/zorvek-podcast-512.png", 512, 512},
                                         ImageCase{"/assets/logo-word-dark.png", 400, 81},
                                         ImageCase{"/assets/logo-mark-dark.png", 291, 64},
                                         ImageCase{"/assets/icons/podcast.png", 256, 256}));

TEST(ContentFonts, AreWoff) {
  for (const char *path : {"/assets/benzin-400.woff", "/assets/benzin-800.woff"}) {
    std::ifstream in(std::string(DIST_DIR) + path, std::ios::binary);
    char magic[4] = {};
    // A font that is missing or shorter than four bytes fails here, before a partly filled buffer
    // is compared.
    ASSERT_TRUE(in.read(magic, 4)) << path;
    // WOFF 1.0 files begin with the four bytes "wOFF".
    EXPECT_EQ(std::string(magic, 4), "wOFF") << path;
  }
}

}  // namespace
