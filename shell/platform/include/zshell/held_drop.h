// The files of the last drop on a window, held for that drop alone: handed out once, and only
// within a short while after the drop; a later drop takes its place, and files not taken in time
// are never handed out.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace zshell {

class HeldDrop {
 public:
  using Clock = std::chrono::steady_clock;

  explicit HeldDrop(Clock::duration lifetime) : lifetime_(lifetime) {}

  // Holds the files of a drop made at `dropped_at`, in place of any held before.
  void hold(std::vector<std::string> files, Clock::time_point dropped_at);
  // The held files, which are let go; nothing when none are held or the drop is older than the lifetime.
  std::vector<std::string> take(Clock::time_point now);

 private:
  Clock::duration lifetime_;
  std::vector<std::string> files_;
  Clock::time_point dropped_at_{};
};

}  // namespace zshell
