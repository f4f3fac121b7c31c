// The body of a response as the relay reads it: gzip-decoded when the response is gzip-encoded,
// and cut at a byte limit (counted after decoding) without error.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "zshell/result.h"

namespace zorvek {

class ResponseBody {
 public:
  enum class Progress { more, full, failed };

  ResponseBody(bool gunzip, std::size_t limit);
  ~ResponseBody();
  ResponseBody(const ResponseBody &) = delete;
  ResponseBody &operator=(const ResponseBody &) = delete;

  // Takes the next bytes from the wire; `full` and `failed` mean: read no more.
  Progress take(std::string_view bytes);
  // The body once the wire has no more, or the read error (a corrupt or unfinished gzip stream).
  zshell::Result<std::string> finish();

 private:
  struct Inflater;

  Progress take_plain(std::string_view bytes);
  Progress take_gzip(std::string_view bytes);

  const std::size_t limit_;
  std::string bytes_;
  std::unique_ptr<Inflater> inflater_;  // only for a gzip body
  std::string failure_;
  bool full_ = false;
};

}  // namespace zorvek
