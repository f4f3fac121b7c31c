// Window and web-view builder: one native window whose whole content is a web view
// showing the application's own content.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace zshell {

class App;

struct Rgba {
  uint8_t red, green, blue, alpha;
};

struct LogicalSize {
  double width, height;
};

// Decides the top-level navigations that would leave the loopback host names. The window never
// shows a top-level document from an http or https address on a host other than "localhost" or a
// name under ".localhost": it stops such a navigation before anything of it is requested and
// hands the address to the handler, which may send it elsewhere; the navigation stays stopped
// whatever the handler answers. Navigations inside sub-frames never reach it; an address the
// shell cannot read (parse_url) is refused in any frame.
using NavigationHandler = std::function<bool(const std::string &url)>;

// A window the application owns; the handle only names it.
class Window {
 public:
  explicit Window(std::string label) : label_(std::move(label)) {}
  const std::string &label() const { return label_; }

 private:
  std::string label_;
};

struct WindowConfig {
  std::string label;
  std::string content_path;  // inside the application's content, e.g. "index.html"
  std::string title;
  LogicalSize inner_size{800, 600};
  LogicalSize min_inner_size{0, 0};
  bool maximized = false;
  Rgba background{255, 255, 255, 255};
  bool drag_drop_handler = true;  // the shell's own file-drop handling
  struct InitScript {
    std::string source;
    bool main_frame_only;
  };
  std::vector<InitScript> init_scripts;
  NavigationHandler on_navigation;
};

class WindowBuilder {
 public:
  WindowBuilder(App &app, std::string label, std::string content_path);

  WindowBuilder &title(std::string title);
  WindowBuilder &inner_size(double width, double height);
  WindowBuilder &min_inner_size(double width, double height);
  WindowBuilder &maximized(bool maximized);
  WindowBuilder &background_color(Rgba colour);
  // With the shell's drop handling off, files dropped on the window reach the page.
  WindowBuilder &disable_drag_drop_handler();
  WindowBuilder &initialization_script(std::string source, bool main_frame_only);
  WindowBuilder &on_navigation(NavigationHandler handler);

  // Creates the window and its web view, or gives the error text.
  std::variant<Window, std::string> build();

 private:
  App &app_;
  WindowConfig config_;
};

}  // namespace zshell
