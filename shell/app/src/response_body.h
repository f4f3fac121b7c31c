// The body of a response as the relay reads it: gzip-decoded when the response is gzip-encoded,
// cut at a byte limit (counted after decoding) without error, and written as base64 text while
// it is read, so that the bytes are never held whole beside their text.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base64.h"
#include "zshell/result.h"

namespace zorvek {

class ResponseBody {
 public:
  enum class Progress { more, full, failed };

  // The text is sized at once for `expected_bytes` (a length the server announced) or else for
  // the limit, with `spare_capacity` beyond it (see Base64Writer::reserve).
  ResponseBody(bool gunzip, std::size_t limit, std::optional<std::size_t> expected_bytes,
               std::size_t spare_capacity);
  ~ResponseBody();
  ResponseBody(const ResponseBody &) = delete;
  ResponseBody &operator=(const ResponseBody &) = delete;

  // Takes the next bytes from the wire; `full` and `failed` mean: read no more.
  Progress take(std::string_view bytes);
  // The body's base64 text once the wire has no more, or the read error (a corrupt or
  // unfinished gzip stream).
  zshell::Result<std::string> finish();

 private:
  struct Inflater;

  Progress take_plain(std::string_view bytes);
  Progress take_gzip(std::string_view bytes);

  // Takes up to the limit of `bytes`; true when the limit is reached.
  bool take_up_to_limit(std::string_view bytes);

  const std::size_t limit_;
  std::size_t size_ = 0;
  Base64Writer text_;
  std::unique_ptr<Inflater> inflater_;  // only for a gzip body
  std::string failure_;
  bool full_ = false;
};

}  // namespace zorvek
