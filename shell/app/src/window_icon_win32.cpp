#include "window_icon_win32.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorvek {

namespace win32 {

namespace {

constexpr int fallback_icon_size = 32;
constexpr size_t bytes_per_pixel = 4;

struct IconDeleter {
  void operator()(HICON icon) const noexcept { DestroyIcon(icon); }
};
struct BitmapDeleter {
  void operator()(HBITMAP bitmap) const noexcept { DeleteObject(bitmap); }
};
struct DcDeleter {
  void operator()(HDC dc) const noexcept { DeleteDC(dc); }
};
using IconHandle = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;
using BitmapHandle = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;
using DcHandle = std::unique_ptr<std::remove_pointer_t<HDC>, DcDeleter>;

bool is_valid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// A handle that is null or INVALID_HANDLE_VALUE owns nothing.
template <typename Handle, typename Object>
Handle own(Object object) {
  return Handle(is_valid(object) ? object : nullptr);
}

WindowIconError error_from_code(HRESULT code, std::string text = {}) {
  return WindowIconError{static_cast<std::int32_t>(code), std::move(text)};
}

// The calling thread's last error as an HRESULT; E_FAIL when the system set none, so that a
// failure never carries a success code.
WindowIconError last_error() {
  const DWORD error = GetLastError();
  return error_from_code(error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL);
}

int icon_size_or_fallback(int metric) { return metric > 0 ? metric : fallback_icon_size; }

// The pixels of `bitmap` as 32-bit top-down rows of blue, green, red and a fourth byte.
std::variant<std::vector<std::uint8_t>, WindowIconError> read_bitmap(HBITMAP bitmap, int cx, int cy) {
  std::vector<std::uint8_t> pixels(static_cast<size_t>(cx) * static_cast<size_t>(cy) * bytes_per_pixel);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = cx;
  info.bmiHeader.biHeight = -cy;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;

  const DcHandle dc(CreateCompatibleDC(nullptr));
  SetLastError(ERROR_SUCCESS);
  const int lines =
      GetDIBits(dc.get(), bitmap, 0, static_cast<UINT>(cy), pixels.data(), &info, DIB_RGB_COLORS);
  if (lines == cy) return pixels;
  const DWORD error = GetLastError();
  if (error != ERROR_SUCCESS) return error_from_code(HRESULT_FROM_WIN32(error));
  return error_from_code(
      E_FAIL, "GetDIBits copied " + std::to_string(lines) + " of " + std::to_string(cy) + " lines");
}

bool every_alpha_is_zero(const std::vector<std::uint8_t> &bgra) {
  for (size_t i = 3; i < bgra.size(); i += bytes_per_pixel) {
    if (bgra[i] != 0) return false;
  }
  return true;
}

// Icons without an alpha channel: black mask pixels are opaque, all others transparent.
void take_alpha_from_mask(std::vector<std::uint8_t> &bgra, const std::vector<std::uint8_t> &mask) {
  for (size_t i = 0; i < bgra.size(); i += bytes_per_pixel) bgra[i + 3] = mask[i] == 0 ? 255 : 0;
}

void bgra_to_rgba(std::vector<std::uint8_t> &pixels) {
  for (size_t i = 0; i < pixels.size(); i += bytes_per_pixel) std::swap(pixels[i], pixels[i + 2]);
}

}  // namespace

WindowIconResult read_icon_pixels(HICON icon_handle, int cx, int cy) {
  const IconHandle icon(icon_handle);
  ICONINFO info = {};
  if (!GetIconInfo(icon.get(), &info)) return last_error();
  // Declared in reverse order of release: the colour bitmap, the mask bitmap, then the icon.
  const auto mask = own<BitmapHandle>(info.hbmMask);
  const auto color = own<BitmapHandle>(info.hbmColor);
  if (!color)
    return error_from_code(HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), "monochrome icons are not supported");

  auto pixels = read_bitmap(color.get(), cx, cy);
  if (auto *error = std::get_if<WindowIconError>(&pixels)) return std::move(*error);
  auto &bgra = std::get<std::vector<std::uint8_t>>(pixels);
  if (every_alpha_is_zero(bgra)) {
    const auto mask_pixels = read_bitmap(mask.get(), cx, cy);
    if (auto *error = std::get_if<WindowIconError>(&mask_pixels)) return *error;
    take_alpha_from_mask(bgra, std::get<std::vector<std::uint8_t>>(mask_pixels));
  }
  bgra_to_rgba(bgra);
  return zshell::WindowIcon{static_cast<std::uint32_t>(cx), static_cast<std::uint32_t>(cy), std::move(bgra)};
}

WindowIconResult load_icon_resource(HMODULE module, WORD resource, int cx, int cy) {
  HANDLE icon = LoadImageW(module, MAKEINTRESOURCEW(resource), IMAGE_ICON, cx, cy, 0);
  if (!is_valid(icon)) return last_error();
  return read_icon_pixels(static_cast<HICON>(icon), cx, cy);
}

WindowIconResult read_window_icon() {
  const int cx = icon_size_or_fallback(GetSystemMetrics(SM_CXICON));
  const int cy = icon_size_or_fallback(GetSystemMetrics(SM_CYICON));
  HMODULE module = GetModuleHandleW(nullptr);
  if (module == nullptr) return last_error();
  return load_icon_resource(module, window_icon_resource, cx, cy);
}

}  // namespace win32

// The program starts without a default window icon when it cannot be read; why is of no use then.
std::optional<zshell::WindowIcon> load_window_icon() {
  auto result = win32::read_window_icon();
  if (auto *icon = std::get_if<zshell::WindowIcon>(&result)) return std::move(*icon);
  return std::nullopt;
}

}  // namespace zorvek
