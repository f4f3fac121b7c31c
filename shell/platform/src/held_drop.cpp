/*
 * Keeps the files of the latest drop and hands them out once; a take earlier than the drop or past
 * the lifetime gets none.
 */
#include "zshell/held_drop.h"

#include <utility>

namespace zshell {

void HeldDrop::hold(std::vector<std::string> files, Clock::time_point dropped_at) {
  files_ = std::move(files);
  dropped_at_ = dropped_at;
}

std::vector<std::string> HeldDrop::take(Clock::time_point now) {
  auto files = std::exchange(files_, {});
  if (now < dropped_at_ || now - dropped_at_ > lifetime_) files.clear();
  return files;
}

}  // namespace zshell
