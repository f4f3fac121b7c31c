// The default window icon read from the executable's icon group, and the pixel rules for
// icons with and without an alpha channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "window_icon_win32.h"

namespace zorvek::win32 {
namespace {

constexpr int size = 32;
constexpr int pixel_count = size * size;

// The 32-pixel image of icon.ico as decoded on Linux at build time: raw RGBA, top to bottom.
std::vector<std::uint8_t> reference_icon_rgba() {
  // The path buffer holds MAX_PATH characters and is then cut to the length GetModuleFileNameW
  // reports. The next line keeps everything up to and including the last backslash and appends
  // icon32.rgba, so the reference file is looked for beside the executable.
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), MAX_PATH));
  path = path.substr(0, path.find_last_of(L'\\') + 1) + L"icon32.rgba";
  std::ifstream file(path.c_str(), std::ios::binary);
  // Reads the whole file as bytes. A missing file yields an empty vector, which the size assertion
  // in the test rejects.
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Records a non-fatal failure with the hex code and text, then returns a shared empty icon. The
// caller's own checks then fail normally instead of the variant access throwing.
const zshell::WindowIcon &icon_of(const WindowIconResult &result) {
  if (const auto *error = std::get_if<WindowIconError>(&result)) {
    ADD_FAILURE() << "failure " << std::hex << error->code << ": " << error->text;
    static const zshell::WindowIcon none;
    return none;
  }
  return std::get<zshell::WindowIcon>(result);
}

TEST(WindowIcon, IsTheIconGroupsImageAtTheSystemIconSize) {
  // The icon group is read at the system icon size, so the 32-pixel reference only applies when
  // SM_CXICON is 32.
  ASSERT_EQ(GetSystemMetrics(SM_CXICON), size);
  const auto reference = reference_icon_rgba();
  // 32 × 32 pixels × 4 bytes = 4096 bytes expected.
  ASSERT_EQ(reference.size(), pixel_count * 4u) << "icon32.rgba beside the executable";

  const WindowIconResult result = read_window_icon();
  const zshell::WindowIcon &icon = icon_of(result);
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  EXPECT_TRUE(icon.rgba == reference) << "pixels differ from the image decoded on Linux";

  // The optional-returning entry point must give the same pixels as read_window_icon.
  const std::optional<zshell::WindowIcon> window_icon = load_window_icon();
  ASSERT_TRUE(window_icon.has_value());
  EXPECT_TRUE(window_icon->rgba == reference);
}

TEST(WindowIcon, MissingResourceIsAFailureWithoutIcon) {
  // The test expects no resource with id 999 in the executable.
  const WindowIconResult result = load_icon_resource(GetModuleHandleW(nullptr), 999, size, size);
  const auto *error = std::get_if<WindowIconError>(&result);
  ASSERT_NE(error, nullptr);
  // The system's "resource not found" error, whichever part of the lookup it names.
  const HRESULT not_found[] = {HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND),
                               HRESULT_FROM_WIN32(ERROR_RESOURCE_TYPE_NOT_FOUND),
                               HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND)};
  EXPECT_NE(std::find(std::begin(not_found), std::end(not_found), error->code), std::end(not_found))
      << std::hex << error->code;
}

// A 32 × 32 test pattern: blue and green follow x and y, red is fixed, alpha as `alpha_of` says.
struct Pattern {
  // x * 8 for x in 0..31 gives 0..248, so every column has a distinct blue that fits in a byte.
  // The same holds for green per row.
  static std::uint8_t blue(int x) { return static_cast<std::uint8_t>(x * 8); }
  static std::uint8_t green(int y) { return static_cast<std::uint8_t>(y * 8); }
  static constexpr std::uint8_t red = 100;
};

// A colour bitmap of the pattern with the given alpha per pixel.
HBITMAP pattern_bitmap(std::uint8_t (*alpha_of)(int x, int y)) {
  BITMAPINFO info = {};
  // The negative height makes a top-down DIB, so row 0 comes first in the bits, matching the y
  // loop. At 32 bits with BI_RGB, each pixel is stored as blue, green, red, alpha.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), size, -size, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void *bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  auto *bgra = static_cast<std::uint8_t *>(bits);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      std::uint8_t *pixel = bgra + (y * size + x) * 4;
      pixel[0] = Pattern::blue(x);
      pixel[1] = Pattern::green(y);
      pixel[2] = Pattern::red;
      pixel[3] = alpha_of(x, y);
    }
  }
  return bitmap;
}

// A monochrome mask of `rows` rows: black (opaque) in the left half, white in the right half.
HBITMAP half_black_mask(int rows) {
  std::vector<std::uint8_t> bits;
  // Each 32-pixel mask row is 4 bytes. The two 0x00 bytes make pixels 0..15 black and the two 0xFF
  // bytes make pixels 16..31 white.
  for (int y = 0; y < rows; ++y) bits.insert(bits.end(), {0x00, 0x00, 0xFF, 0xFF});
  return CreateBitmap(size, rows, 1, 1, bits.data());
}

HICON icon_from(HBITMAP color, HBITMAP mask) {
  // TRUE marks an icon rather than a cursor; the hotspot fields are unused for icons.
  ICONINFO info = {TRUE, 0, 0, mask, color};
  HICON icon = CreateIconIndirect(&info);
  // CreateIconIndirect keeps its own copies of the bitmaps, so the inputs are deleted here. color
  // is null for a monochrome icon.
  if (color != nullptr) DeleteObject(color);
  DeleteObject(mask);
  return icon;
}

TEST(WindowIcon, OpacityComesFromTheMaskOnlyWhenEveryAlphaIsZero) {
  struct Case {
    const char *name;
    std::uint8_t (*alpha_of)(int x, int y);
    std::uint8_t (*expected_alpha)(int x, int y);
  };
  // In the first case every alpha is zero, so opacity must come from the mask: x < 16 is opaque.
  // In the second case rows 0..7 have alpha 0 and the rest 200. Because some alpha is non-zero,
  // the mask is ignored and the alpha values pass through unchanged.
  const Case cases[] = {
      {"no alpha channel: black mask pixels opaque, others transparent",
       [](int, int) -> std::uint8_t { return 0; },
       [](int x, int) -> std::uint8_t { return x < size / 2 ? 255 : 0; }},
      {"alpha channel: mask ignored, alpha 0 stays transparent",
       [](int, int y) -> std::uint8_t { return y < 8 ? 0 : 200; },
       [](int, int y) -> std::uint8_t { return y < 8 ? 0 : 200; }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const WindowIconResult result =
        read_icon_pixels(icon_from(pattern_bitmap(c.alpha_of), half_black_mask(size)), size, size);
    const zshell::WindowIcon &icon = icon_of(result);
    ASSERT_EQ(icon.rgba.size(), pixel_count * 4u);
    int wrong = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const std::uint8_t *pixel = icon.rgba.data() + (y * size + x) * 4;
        // The output is RGBA while the bitmap was BGRA, so red comes first. For example, pixel
        // (3,5) must read 100, 40, 24 followed by the expected alpha.
        const bool as_expected = pixel[0] == Pattern::red && pixel[1] == Pattern::green(y) &&
                                 pixel[2] == Pattern::blue(x) && pixel[3] == c.expected_alpha(x, y);
        // Every mismatch is counted, but only the first three are reported.
        if (!as_expected && wrong++ < 3) {
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(pixel[0]) << " " << int(pixel[1]) << " "
                        << int(pixel[2]) << " " << int(pixel[3]);
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(WindowIcon, MonochromeIconIsNotSupported) {
  // With no colour bitmap, the mask is twice the icon height: an AND half above an XOR half.
  const WindowIconResult result = read_icon_pixels(icon_from(nullptr, half_black_mask(2 * size)), size, size);
  const auto *error = std::get_if<WindowIconError>(&result);
  ASSERT_NE(error, nullptr);
  // The code is compared as unsigned because HRESULT is signed.
  EXPECT_EQ(static_cast<std::uint32_t>(error->code), 0x80070032u);
  EXPECT_EQ(error->text, "monochrome icons are not supported");
}

}  // namespace
}  // namespace zorvek::win32
