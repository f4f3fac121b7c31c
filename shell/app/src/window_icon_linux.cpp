/*
 * Turns an ICO icon set into one RGBA window icon: ico_images reads the directory into byte spans,
 * best_fit chooses an entry for the requested size, decode_png decodes it with libpng, and scaled
 * resizes it with gdk-pixbuf when its size differs. Only PNG-compressed entries decode, and a
 * failure at any step gives none. load_window_icon asks for 256 × 256.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "window_icon.h"

namespace zorvek {

namespace {

constexpr int fallback_icon_size = 32;
constexpr int largest_icon_size = 256;
constexpr std::size_t ico_header_size = 6;
constexpr std::size_t ico_entry_size = 16;
constexpr std::uint8_t png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct IcoImage {
  int width;
  int height;
  std::span<const std::uint8_t> data;
};

// Little-endian reads with no bounds check, so callers check the span's size first; bytes 0x34,
// 0x12 read as 0x1234.
std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t at) { return b[at] | b[at + 1] << 8; }
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return le16(b, at) | le16(b, at + 2) << 16;
}

// The images that the icon set's directory lists; empty when the set is malformed.
std::vector<IcoImage> ico_images(std::span<const std::uint8_t> ico) {
  // The header's first field must be 0 and its type 1, with the entry count at offset 4.
  if (ico.size() < ico_header_size || le16(ico, 0) != 0 || le16(ico, 2) != 1) return {};
  const std::size_t count = le16(ico, 4);
  // Every 16-byte entry must fit after the 6-byte header: 3 entries need 54 bytes.
  if (ico.size() < ico_header_size + count * ico_entry_size) return {};
  std::vector<IcoImage> images;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = ico_header_size + i * ico_entry_size;
    // An entry holds its image's byte length at +8 and its offset in the set at +12.
    const std::size_t size = le32(ico, entry + 8), offset = le32(ico, entry + 12);
    // Written as size > total − offset so that the sum cannot overflow; one entry out of range
    // empties the whole result.
    if (offset > ico.size() || size > ico.size() - offset) return {};
    // A stored width or height of 0 stands for 256.
    images.push_back({ico[entry] == 0 ? 256 : ico[entry], ico[entry + 1] == 0 ? 256 : ico[entry + 1],
                      ico.subspan(offset, size)});
  }
  return images;
}

// The smallest image that covers width × height, else the largest.
const IcoImage *best_fit(const std::vector<IcoImage> &images, int width, int height) {
  const auto area = [](const IcoImage &image) { return image.width * image.height; };
  const IcoImage *covering = nullptr, *largest = nullptr;
  for (const IcoImage &image : images) {
    // For a 24 × 24 request among 16, 32 and 48 pixel squares, 32 is the smallest that covers; on
    // equal areas the earlier entry stays.
    if (image.width >= width && image.height >= height && (!covering || area(image) < area(*covering)))
      covering = &image;
    if (!largest || area(image) > area(*largest)) largest = &image;
  }
  // Null only when images is empty.
  return covering ? covering : largest;
}

// Decodes a PNG image to 8-bit RGBA; none when it is not a complete, well-formed PNG.
std::optional<zshell::WindowIcon> decode_png(std::span<const std::uint8_t> png) {
  if (png.size() < sizeof png_signature ||
      !std::equal(std::begin(png_signature), std::end(png_signature), png.begin()))
    return std::nullopt;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
  // Set after begin_read so that libpng converts any stored format to 8-bit RGBA, which makes
  // PNG_IMAGE_SIZE width × height × 4 bytes.
  image.format = PNG_FORMAT_RGBA;
  zshell::WindowIcon icon{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, icon.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return icon;
}

struct Unref {
  void operator()(GdkPixbuf *pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, Unref>;

// `icon` scaled to width × height.
std::optional<zshell::WindowIcon> scaled(zshell::WindowIcon icon, int width, int height) {
  if (icon.width == static_cast<std::uint32_t>(width) && icon.height == static_cast<std::uint32_t>(height))
    return icon;
  // The source pixbuf points into icon.rgba without copying it, with 4 bytes per pixel including
  // alpha.
  const Pixbuf source(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, true, 8,
                                               static_cast<int>(icon.width), static_cast<int>(icon.height),
                                               static_cast<int>(icon.width * 4), nullptr, nullptr));
  const Pixbuf result(source ? gdk_pixbuf_scale_simple(source.get(), width, height, GDK_INTERP_HYPER)
                             : nullptr);
  if (!result || gdk_pixbuf_get_n_channels(result.get()) != 4) return std::nullopt;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  // Result rows may be padded past width × 4, so they are copied one at a time to pack them.
  const int stride = gdk_pixbuf_get_rowstride(result.get());
  const guint8 *pixels = gdk_pixbuf_read_pixels(result.get());
  zshell::WindowIcon out{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                         std::vector<std::uint8_t>(row_bytes * static_cast<std::size_t>(height))};
  for (int row = 0; row < height; ++row)
    std::memcpy(out.rgba.data() + static_cast<std::size_t>(row) * row_bytes,
                pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(stride), row_bytes);
  return out;
}

}  // namespace

std::optional<zshell::WindowIcon> decode_window_icon(std::span<const std::uint8_t> ico, int width,
                                                     int height) {
  // A request of 0 × 48, for example, becomes 32 × 48.
  if (width <= 0) width = fallback_icon_size;
  if (height <= 0) height = fallback_icon_size;
  const std::vector<IcoImage> images = ico_images(ico);
  const IcoImage *image = best_fit(images, width, height);
  if (image == nullptr) return std::nullopt;
  std::optional<zshell::WindowIcon> decoded = decode_png(image->data);
  if (!decoded) return std::nullopt;
  return scaled(std::move(*decoded), width, height);
}

std::optional<zshell::WindowIcon> load_window_icon() {
  return decode_window_icon(window_icon_file(), largest_icon_size, largest_icon_size);
}

}  // namespace zorvek
