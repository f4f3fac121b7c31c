// write_theme_icons: writes the compiled-in application icon into an icon theme folder, one PNG
// per desktop icon size, as <folder>/<size>x<size>/apps/<name>.png (run at build time; the files
// are installed into the hicolor theme).
//
//   write_theme_icons <folder> <name>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "window_icon.h"

namespace {

bool write_png(const zshell::WindowIcon &icon, const std::filesystem::path &file) {
  GdkPixbuf *pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               static_cast<int>(icon.width), static_cast<int>(icon.height),
                                               static_cast<int>(icon.width * 4), nullptr, nullptr);
  const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::cerr << "usage: write_theme_icons <folder> <name>\n";
    return 2;
  }
  for (const int size : zshell::desktop_icon_sizes) {
    const auto icon = zorvek::decode_window_icon(zorvek::window_icon_file(), size, size);
    const std::string sized = std::to_string(size) + "x" + std::to_string(size);
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / sized / "apps";
    std::filesystem::create_directories(folder);
    if (!icon || !write_png(*icon, folder / (std::string(argv[2]) + ".png"))) {
      std::cerr << "write_theme_icons: cannot write the " << sized << " icon\n";
      return 1;
    }
  }
}
