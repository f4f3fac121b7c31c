// The default window icon: the image of the icon set that fits the size, scaled and decoded to
// RGBA; absent on any failure.
#include "window_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <array>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A PNG of one colour; with alpha, or RGB only.
Bytes solid_png(int size, std::array<std::uint8_t, 3> rgb, bool alpha = true) {
  // The last argument pair sets width and height. Without alpha the pixbuf stores RGB only, so the
  // fill's alpha byte is dropped.
  GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, size, size);
  // Packs the fill colour as 0xRRGGBBAA, for example red gives 0xFF0000FF.
  gdk_pixbuf_fill(pixbuf, std::uint32_t{rgb[0]} << 24 | rgb[1] << 16 | rgb[2] << 8 | 0xFF);
  gchar *buffer = nullptr;
  gsize length = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "png", nullptr, nullptr);
  Bytes png(buffer, buffer + length);
  g_free(buffer);
  g_object_unref(pixbuf);
  return png;
}

void put_le16(Bytes &out, unsigned v) { out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
void put_le32(Bytes &out, std::uint32_t v) {
  put_le16(out, v & 0xFFFF);
  put_le16(out, v >> 16);
}

// An icon set of the given (size, image bytes) pairs.
Bytes icon_set(const std::vector<std::pair<int, Bytes>> &images) {
  // Header: reserved 0, type 1 for icons, and the image count, each as a little-endian 16-bit
  // value.
  Bytes out;
  put_le16(out, 0);
  put_le16(out, 1);
  put_le16(out, static_cast<unsigned>(images.size()));
  // Image data starts after the 6-byte header and one 16-byte entry per image. Two images start at
  // 38, and the second at 38 plus the first image's size.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (const auto &[size, data] : images) {
    // Width and height bytes. size % 256 stores 256 as 0, the way the format writes that size.
    out.insert(out.end(), {std::uint8_t(size % 256), std::uint8_t(size % 256), 0, 0});
    put_le16(out, 1);
    put_le16(out, 32);
    put_le32(out, static_cast<std::uint32_t>(data.size()));
    put_le32(out, offset);
    offset += static_cast<std::uint32_t>(data.size());
  }
  // Images follow the directory in the same order as their entries, matching the offsets counted
  // above.
  for (const auto &image : images) out.insert(out.end(), image.second.begin(), image.second.end());
  return out;
}

constexpr std::array<std::uint8_t, 3> red = {255, 0, 0}, blue = {0, 0, 255};

std::array<std::uint8_t, 4> centre_pixel(const zshell::WindowIcon &icon) {
  // Offset of the middle pixel in rows of four bytes. For 16 by 24 that is (12 × 16 + 8) × 4 =
  // 800.
  const std::size_t at = (std::size_t{icon.height} / 2 * icon.width + icon.width / 2) * 4;
  return {icon.rgba[at], icon.rgba[at + 1], icon.rgba[at + 2], icon.rgba[at + 3]};
}

struct PickCase {
  int width, height;
  std::uint32_t expect_width, expect_height;
  std::array<std::uint8_t, 4> colour;
};

class IconPick : public testing::TestWithParam<PickCase> {};

// 16 px red and 48 px blue: the smallest that covers the size, else the largest, scaled.
TEST_P(IconPick, TakesTheBestFitAtTheRequestedSize) {
  const PickCase &c = GetParam();
  const Bytes set = icon_set({{16, solid_png(16, red)}, {48, solid_png(48, blue)}});
  const auto icon = zorvek::decode_window_icon(set, c.width, c.height);
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, c.expect_width);
  EXPECT_EQ(icon->height, c.expect_height);
  EXPECT_EQ(icon->rgba.size(), std::size_t{c.expect_width} * c.expect_height * 4);
  EXPECT_EQ(centre_pixel(*icon), c.colour);
}

// Against the set of 16 and 48: 12 and 16 take the red 16. 24 and 16×24 need the blue 48, as 16
// covers neither 24 nor the height 24. 64 has no cover, so the largest, 48, is scaled up. A size
// of 0 by −3 is expected to give 32 by 32, which the 48 covers.
INSTANTIATE_TEST_SUITE_P(
    Sizes, IconPick,
    testing::Values(PickCase{16, 16, 16, 16, {255, 0, 0, 255}}, PickCase{12, 12, 12, 12, {255, 0, 0, 255}},
                    PickCase{24, 24, 24, 24, {0, 0, 255, 255}}, PickCase{16, 24, 16, 24, {0, 0, 255, 255}},
                    PickCase{64, 64, 64, 64, {0, 0, 255, 255}}, PickCase{0, -3, 32, 32, {0, 0, 255, 255}}));

TEST(WindowIcon, OpaqueImageWithoutAlphaBecomesOpaqueRgba) {
  const auto icon = zorvek::decode_window_icon(icon_set({{32, solid_png(32, red, false)}}), 32, 32);
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(centre_pixel(*icon), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
}

TEST(WindowIcon, AbsentOnAnyFailure) {
  const Bytes png = solid_png(32, red);
  Bytes corrupt_png = png;
  corrupt_png.resize(png.size() / 2);
  // With one image the entry starts at byte 6 and its offset field at 18 to 21. The two low bytes
  // below raise the offset from 22 to 65535.
  Bytes bad_offset = icon_set({{32, png}});
  bad_offset[18] = 0xFF;  // the image's offset points far past the end
  bad_offset[19] = 0xFF;
  Bytes short_directory = icon_set({{32, png}});
  // Ten bytes keep the 6-byte header but only 4 of the 16 bytes of the one entry.
  short_directory.resize(10);
  Bytes wrong_type = icon_set({{32, png}});
  // Byte 2 is the low byte of the type field written by icon_set.
  wrong_type[2] = 2;                              // a cursor set, not an icon set
  const Bytes bitmap_image(40 + 32 * 32 * 4, 0);  // an uncompressed image: not read
  const std::vector<Bytes> failures = {{},
                                       icon_set({}),
                                       icon_set({{32, corrupt_png}}),
                                       icon_set({{32, bitmap_image}}),
                                       bad_offset,
                                       short_directory,
                                       wrong_type};
  for (std::size_t i = 0; i < failures.size(); ++i)
    EXPECT_FALSE(zorvek::decode_window_icon(failures[i], 32, 32).has_value()) << "case " << i;
}

TEST(WindowIcon, CompiledInSetHasEveryPackageSize) {
  // 256 checks the size that the directory stores as 0.
  for (int size : {16, 24, 32, 48, 64, 256}) {
    const auto icon = zorvek::decode_window_icon(zorvek::window_icon_file(), size, size);
    ASSERT_TRUE(icon.has_value()) << size;
    EXPECT_EQ(icon->width, static_cast<std::uint32_t>(size));
  }
}

}  // namespace
