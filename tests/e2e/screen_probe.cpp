// Watches a rectangle of a top-level window on the X screen, as the X server holds it (what the
// user sees), and reports every change of its pixels.
//
// Usage: zorvek_screen_probe <window title> <x> <y> <width> <height> <ink level>   (window coordinates)
//   out: "<wall-clock ms> <digest>" whenever the rectangle's ink differs from the last capture: the
//        digest covers which pixels are a neutral grey brighter than the ink level, so a background
//        repainted a shade lighter or darker, or a coloured particle flying past, leaves it alone;
//        the time is taken after the capture, so the pixels were on screen at that time at the latest.
//   in:  "png <file>" writes the current pixels as a PNG and answers "png <file>";
//        end of input ends the probe.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kNeutralSpread = 24;

Window find_window(Display *display, Window under, const std::string &title) {
  char *name = nullptr;
  if (XFetchName(display, under, &name) && name) {
    const bool match = title == name;
    XFree(name);
    if (match) return under;
  }
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, under, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; i++) found = find_window(display, children[i], title);
    if (children) XFree(children);
  }
  return found;
}

double wall_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

std::vector<uint8_t> rgb_of(XImage *image) {
  std::vector<uint8_t> rgb;
  rgb.reserve(static_cast<size_t>(image->width) * image->height * 3);
  for (int y = 0; y < image->height; y++) {
    for (int x = 0; x < image->width; x++) {
      const unsigned long p = XGetPixel(image, x, y);
      rgb.insert(rgb.end(),
                 {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)});
    }
  }
  return rgb;
}

// Text ink: a neutral grey or white above the level; coloured pixels (the page's sparks) are not ink.
bool is_ink(const uint8_t *p, int level) {
  const int lo = std::min({p[0], p[1], p[2]}), hi = std::max({p[0], p[1], p[2]});
  return lo > level && hi - lo <= kNeutralSpread;
}

uint64_t ink_digest(const std::vector<uint8_t> &rgb, int ink_level) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < rgb.size(); i += 3)
    h = (h ^ (is_ink(&rgb[i], ink_level) ? 1 : 0)) * 1099511628211ull;
  return h;
}

bool write_png(const std::string &file, const std::vector<uint8_t> &rgb, int width, int height) {
  FILE *out = std::fopen(file.c_str(), "wb");
  if (!out) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, out);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; y++) png_write_row(png, rgb.data() + static_cast<size_t>(y) * width * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(out);
  return true;
}

// Answers "png <file>" lines on standard input; false at end of input.
bool serve_input(const std::vector<uint8_t> &rgb, int width, int height) {
  pollfd in{0, POLLIN, 0};
  if (poll(&in, 1, 0) <= 0) return true;
  static std::string pending;
  char chunk[512];
  const ssize_t got = read(0, chunk, sizeof chunk);
  if (got <= 0) return false;
  pending.append(chunk, static_cast<size_t>(got));
  for (size_t eol; (eol = pending.find('\n')) != std::string::npos; pending.erase(0, eol + 1)) {
    const std::string line = pending.substr(0, eol);
    if (line.rfind("png ", 0) == 0) {
      const std::string file = line.substr(4);
      std::printf("png %s %s\n", file.c_str(), write_png(file, rgb, width, height) ? "ok" : "failed");
      std::fflush(stdout);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s <window title> <x> <y> <width> <height> <ink level>\n", argv[0]);
    return 2;
  }
  Display *display = XOpenDisplay(nullptr);
  if (!display) return std::fprintf(stderr, "no X display\n"), 1;
  const Window window = find_window(display, DefaultRootWindow(display), argv[1]);
  if (!window) return std::fprintf(stderr, "no window titled %s\n", argv[1]), 1;
  const int x = std::atoi(argv[2]), y = std::atoi(argv[3]), width = std::atoi(argv[4]),
            height = std::atoi(argv[5]);
  const int ink_level = std::atoi(argv[6]);
  int root_x = 0, root_y = 0;
  Window child;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y, &child);
  uint64_t last = 0;
  std::vector<uint8_t> rgb;
  do {
    // The root window holds the composed screen, as Xvfb shows it without a compositor.
    XImage *image =
        XGetImage(display, DefaultRootWindow(display), root_x, root_y, width, height, AllPlanes, ZPixmap);
    const double at = wall_ms();
    if (!image) return std::fprintf(stderr, "capture failed\n"), 1;
    rgb = rgb_of(image);
    XDestroyImage(image);
    const uint64_t digest = ink_digest(rgb, ink_level);
    if (digest != last) {
      std::printf("%.3f %016llx\n", at, static_cast<unsigned long long>(digest));
      std::fflush(stdout);
      last = digest;
    }
    usleep(1000);
  } while (serve_input(rgb, width, height));
  XCloseDisplay(display);
}
