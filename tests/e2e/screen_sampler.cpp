// Watches what a program puts on the X screen from the moment it starts.
//
//   zorvek_screen_sampler [--seconds S] [--stop-when-undressed] [--out FILE] [--png FILE]
//                         -- PROGRAM [ARGS...]
//
// Starts PROGRAM on the current display (it shares the sampler's standard input and output) and
// grabs the whole screen from the X server as fast as it can until the program ends, S seconds
// have passed (default 5; then it ends the program) or, with --stop-when-undressed, the first
// undressed frame was seen. Writes one JSON line per grabbed frame to FILE (default: standard
// output):
//   {"t": <ms since the program was started>, "undressed": <bool>, "diff": <fraction>}
// "undressed" marks a frame that shows the podcast page as a web browser draws it: the window dots
// of its title bar or the page's own backdrop beside its window imitation. "diff" is the share of
// screen cells (16 x 16 pixels) whose mean colour differs from that of the last frame, so the frame
// from which on it stays near 0 is when the final picture appeared. --png writes the last frame.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <png.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int cell = 16;
constexpr int cell_tolerance = 6;  // mean colour levels per channel
// The window dots' close colour (#FF5F57) and how many pixels of it make a dot.
constexpr int dot_red = 255, dot_green = 95, dot_blue = 87, dot_tolerance = 3, dot_pixels = 12;
// The page's backdrop beside its window imitation: very dark, slightly blue (#0D0D10 .. #2A1D42
// towards the middle; the left edge stays below the window's own #1C1C1E).
constexpr int backdrop_column = 8, backdrop_max_level = 27, backdrop_pixels = 200;

struct Options {
  double seconds = 5;
  bool stop_when_undressed = false;
  std::string out;
  std::string png;
  char **command = nullptr;
};

struct Frame {
  double t;
  bool undressed;
  std::vector<unsigned char> cells;  // mean RGB per cell
};

struct Grab {
  Display *display;
  XImage *image;
  XShmSegmentInfo shm;
  int width, height;
};

Options read_options(int argc, char **argv) {
  Options options;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
      options.seconds = std::atof(argv[++i]);
    } else if (!std::strcmp(argv[i], "--stop-when-undressed")) {
      options.stop_when_undressed = true;
    } else if (!std::strcmp(argv[i], "--out") && i + 1 < argc) {
      options.out = argv[++i];
    } else if (!std::strcmp(argv[i], "--png") && i + 1 < argc) {
      options.png = argv[++i];
    } else if (!std::strcmp(argv[i], "--") && i + 1 < argc) {
      options.command = argv + i + 1;
      break;
    }
  }
  return options;
}

Grab open_grab() {
  Grab s{};
  s.display = XOpenDisplay(nullptr);
  if (!s.display || !XShmQueryExtension(s.display)) {
    std::fprintf(stderr, "no X display with the shared-memory extension\n");
    std::exit(2);
  }
  const int n = DefaultScreen(s.display);
  s.width = DisplayWidth(s.display, n);
  s.height = DisplayHeight(s.display, n);
  s.image = XShmCreateImage(s.display, DefaultVisual(s.display, n), DefaultDepth(s.display, n), ZPixmap,
                            nullptr, &s.shm, s.width, s.height);
  s.shm.shmid = shmget(IPC_PRIVATE, s.image->bytes_per_line * s.height, IPC_CREAT | 0600);
  s.shm.shmaddr = s.image->data = static_cast<char *>(shmat(s.shm.shmid, nullptr, 0));
  s.shm.readOnly = False;
  XShmAttach(s.display, &s.shm);
  XSync(s.display, False);
  shmctl(s.shm.shmid, IPC_RMID, nullptr);  // freed once both sides detach
  return s;
}

// 24-bit TrueColor with 32 bits per pixel, red in the high byte: what Xvfb gives at depth 24.
inline void rgb(const Grab &s, int x, int y, int &r, int &g, int &b) {
  const auto *p =
      reinterpret_cast<const unsigned char *>(s.image->data + y * s.image->bytes_per_line + x * 4);
  b = p[0];
  g = p[1];
  r = p[2];
}

bool shows_window_dots(const Grab &s) {
  int count = 0;
  for (int y = 0; y < s.height; y++) {
    for (int x = 0; x < s.width; x++) {
      int r, g, b;
      rgb(s, x, y, r, g, b);
      if (std::abs(r - dot_red) <= dot_tolerance && std::abs(g - dot_green) <= dot_tolerance &&
          std::abs(b - dot_blue) <= dot_tolerance && ++count >= dot_pixels)
        return true;
    }
  }
  return false;
}

bool shows_backdrop(const Grab &s) {
  int count = 0;
  for (int y = 0; y < s.height; y++) {
    int r, g, b;
    rgb(s, backdrop_column, y, r, g, b);
    if (b > r && b > 0 && r < backdrop_max_level && g < backdrop_max_level && b < backdrop_max_level) count++;
  }
  return count >= backdrop_pixels;
}

std::vector<unsigned char> cell_means(const Grab &s) {
  const int cw = s.width / cell, ch = s.height / cell;
  std::vector<unsigned char> out(static_cast<size_t>(cw) * ch * 3);
  for (int cy = 0; cy < ch; cy++) {
    for (int cx = 0; cx < cw; cx++) {
      int sum[3] = {0, 0, 0};
      for (int y = cy * cell; y < (cy + 1) * cell; y++) {
        for (int x = cx * cell; x < (cx + 1) * cell; x++) {
          int r, g, b;
          rgb(s, x, y, r, g, b);
          sum[0] += r;
          sum[1] += g;
          sum[2] += b;
        }
      }
      for (int c = 0; c < 3; c++) out[(static_cast<size_t>(cy) * cw + cx) * 3 + c] = sum[c] / (cell * cell);
    }
  }
  return out;
}

double difference(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b) {
  size_t differing = 0;
  for (size_t i = 0; i < a.size(); i += 3) {
    if (std::abs(a[i] - b[i]) > cell_tolerance || std::abs(a[i + 1] - b[i + 1]) > cell_tolerance ||
        std::abs(a[i + 2] - b[i + 2]) > cell_tolerance)
      differing++;
  }
  return static_cast<double>(differing) / (a.size() / 3);
}

void write_png(const Grab &s, const std::string &file) {
  FILE *out = std::fopen(file.c_str(), "wb");
  if (!out) return;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, out);
  png_set_IHDR(png, info, s.width, s.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<unsigned char> row(static_cast<size_t>(s.width) * 3);
  for (int y = 0; y < s.height; y++) {
    for (int x = 0; x < s.width; x++) {
      int r, g, b;
      rgb(s, x, y, r, g, b);
      row[x * 3] = r;
      row[x * 3 + 1] = g;
      row[x * 3 + 2] = b;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(out);
}

pid_t start(char **command) {
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(command[0], command);
    _exit(127);
  }
  return pid;
}

bool ended(pid_t child) { return waitpid(child, nullptr, WNOHANG) == child; }

void write_frames(const std::vector<Frame> &frames, const std::string &file) {
  FILE *out = file.empty() ? stdout : std::fopen(file.c_str(), "w");
  if (!out) return;
  for (const Frame &f : frames) {
    std::fprintf(out, "{\"t\":%.1f,\"undressed\":%s,\"diff\":%.5f}\n", f.t, f.undressed ? "true" : "false",
                 difference(f.cells, frames.back().cells));
  }
  if (out != stdout) std::fclose(out);
}

}  // namespace

int main(int argc, char **argv) {
  const Options options = read_options(argc, argv);
  if (!options.command) {
    std::fprintf(
        stderr,
        "usage: %s [--seconds S] [--stop-when-undressed] [--out FILE] [--png FILE] -- PROGRAM [ARGS...]\n",
        argv[0]);
    return 2;
  }
  Grab screen = open_grab();
  const Window root = DefaultRootWindow(screen.display);
  std::vector<Frame> frames;
  const auto started = Clock::now();
  const pid_t child = start(options.command);
  bool running = true;
  for (;;) {
    XShmGetImage(screen.display, root, screen.image, 0, 0, AllPlanes);
    const double t = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    if (ended(child)) running = false;
    if (!running || t > options.seconds * 1000) break;
    const bool undressed = shows_window_dots(screen) || shows_backdrop(screen);
    frames.push_back({t, undressed, cell_means(screen)});
    if (undressed && options.stop_when_undressed) break;
  }
  if (running) {
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
  }
  if (!options.png.empty()) write_png(screen, options.png);
  if (!frames.empty()) write_frames(frames, options.out);
  XShmDetach(screen.display, &screen.shm);
  shmdt(screen.shm.shmaddr);
  return 0;
}
