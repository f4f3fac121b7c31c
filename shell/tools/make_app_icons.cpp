// make_app_icons: writes the package's icon files, icon.png (512 × 512) and icon.ico (six
// PNG-compressed 32-bit images of 16, 24, 32, 48, 64 and 256 pixels).
//
//   make_app_icons <icons folder> [artwork.png]
//
// With artwork, every size is that picture scaled; without, each size is drawn afresh: a lilac
// "Z" on a dark rounded square. Run by hand (shell/tools/make_app_icons.sh).
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int png_size = 512;
constexpr std::array<int, 6> ico_sizes = {16, 24, 32, 48, 64, 256};
// Each pixel takes 4 × 4 = 16 samples, so its coverage is a multiple of 1/16.
constexpr int samples_per_axis = 4;  // supersampling for smooth edges

struct Rgb {
  double r, g, b;
};
constexpr Rgb background = {0x1C, 0x1C, 0x1E};
constexpr Rgb lilac = {0xB9, 0x9C, 0xF6};

struct Unref {
  void operator()(GdkPixbuf *pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, Unref>;

// Signed distance from (x, y) to a square of side 1 at the origin with rounded corners.
double rounded_square_distance(double x, double y, double radius) {
  // qx and qy measure how far the point lies beyond an inner square of half-side 0.5 − radius;
  // with radius 0.22 the centre (0.5, 0.5) gives qx = qy = −0.28 and a distance of −0.28 − 0.22 =
  // −0.5.
  const double qx = std::abs(x - 0.5) - (0.5 - radius), qy = std::abs(y - 0.5) - (0.5 - radius);
  return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - radius;
}

double segment_distance(double x, double y, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  // The projection t is clamped to the segment, so points past an end are measured to that
  // endpoint.
  const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(x - ax - t * dx, y - ay - t * dy);
}

// Distance from (x, y) to the stroke of the "Z": top bar, diagonal, bottom bar.
double mark_distance(double x, double y) {
  // Each stroke is a capsule of half-width 0.055 around segments inside the 0.31–0.69 box.
  constexpr double left = 0.31, right = 0.69, top = 0.31, bottom = 0.69, half_width = 0.055;
  return std::min({segment_distance(x, y, left, top, right, top),
                   segment_distance(x, y, right, top, left, bottom),
                   segment_distance(x, y, left, bottom, right, bottom)}) -
         half_width;
}

Pixbuf draw_mark(int size) {
  // An 8-bit RGBA image has 4 bytes per pixel, matching px * 4 below; rows are addressed by
  // rowstride, which may exceed size * 4.
  Pixbuf pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, true, 8, size, size));
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  guint8 *pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  constexpr double sample_weight = 1.0 / (samples_per_axis * samples_per_axis);
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      double square = 0, mark = 0;
      for (int sy = 0; sy < samples_per_axis; ++sy) {
        for (int sx = 0; sx < samples_per_axis; ++sx) {
          // Sample centres sit at 0.125, 0.375, 0.625 and 0.875 of the pixel before scaling into
          // the unit square.
          const double x = (px + (sx + 0.5) / samples_per_axis) / size;
          const double y = (py + (sy + 0.5) / samples_per_axis) / size;
          if (rounded_square_distance(x, y, 0.22) <= 0) square += sample_weight;
          if (mark_distance(x, y) <= 0) mark += sample_weight;
        }
      }
      guint8 *pixel = pixels + py * stride + px * 4;
      // Colour blends from background to lilac by mark coverage and alpha follows the rounded
      // square; at half coverage red is 28 + (185 − 28) × 0.5 = 106.5, rounded to 107.
      pixel[0] = static_cast<guint8>(std::lround(background.r + (lilac.r - background.r) * mark));
      pixel[1] = static_cast<guint8>(std::lround(background.g + (lilac.g - background.g) * mark));
      pixel[2] = static_cast<guint8>(std::lround(background.b + (lilac.b - background.b) * mark));
      pixel[3] = static_cast<guint8>(std::lround(255 * square));
    }
  }
  return pixbuf;
}

Pixbuf make_image(const GdkPixbuf *artwork, int size) {
  if (artwork == nullptr) return draw_mark(size);
  // Adding alpha makes artwork without one RGBA, so every image has the same 32-bit layout.
  Pixbuf rgba(gdk_pixbuf_add_alpha(artwork, false, 0, 0, 0));
  // The artwork is stretched to a square whatever its aspect ratio.
  return Pixbuf(gdk_pixbuf_scale_simple(rgba.get(), size, size, GDK_INTERP_HYPER));
}

std::string png_bytes(const GdkPixbuf *pixbuf) {
  gchar *buffer = nullptr;
  gsize size = 0;
  GError *error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(const_cast<GdkPixbuf *>(pixbuf), &buffer, &size, "png", &error, nullptr)) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("PNG encoding failed: " + message);
  }
  std::string bytes(buffer, size);
  g_free(buffer);
  return bytes;
}

void put_le16(std::string &out, unsigned value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8 & 0xFF);
}

void put_le32(std::string &out, std::uint32_t value) {
  put_le16(out, value & 0xFFFF);
  put_le16(out, value >> 16);
}

// An icon set whose images are stored as PNG; a size of 256 is written as 0 in the directory.
std::string ico_bytes(const std::vector<std::pair<int, std::string>> &images) {
  std::string out;
  put_le16(out, 0);
  put_le16(out, 1);
  put_le16(out, static_cast<unsigned>(images.size()));
  // Image data starts after the 6-byte header and one 16-byte entry per image: with six images, at
  // byte 102.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (const auto &[size, png] : images) {
    out += static_cast<char>(size % 256);
    out += static_cast<char>(size % 256);
    out += '\0';  // no palette
    out += '\0';
    put_le16(out, 1);   // planes
    put_le16(out, 32);  // bits per pixel
    put_le32(out, static_cast<std::uint32_t>(png.size()));
    put_le32(out, offset);
    offset += static_cast<std::uint32_t>(png.size());
  }
  // Data is appended in directory order, so each entry's offset points at its own PNG.
  for (const auto &image : images) out += image.second;
  return out;
}

void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  // A file that cannot be opened leaves the stream failed, so the write reports it.
  if (!(out << bytes)) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: make_app_icons <icons folder> [artwork.png]\n";
    // Usage errors return 2, while failures inside the try block return 1.
    return 2;
  }
  try {
    Pixbuf artwork;
    if (argc == 3) {
      GError *error = nullptr;
      artwork.reset(gdk_pixbuf_new_from_file(argv[2], &error));
      if (!artwork) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error(message);
      }
    }
    const std::string folder = argv[1];
    write_file(folder + "/icon.png", png_bytes(make_image(artwork.get(), png_size).get()));
    std::vector<std::pair<int, std::string>> images;
    // Every icon size is drawn or scaled afresh rather than shrunk from the 512-pixel image.
    for (int size : ico_sizes) images.emplace_back(size, png_bytes(make_image(artwork.get(), size).get()));
    write_file(folder + "/icon.ico", ico_bytes(images));
    return 0;
  } catch (const std::exception &error) {
    std::cerr << "make_app_icons: " << error.what() << '\n';
    return 1;
  }
}
