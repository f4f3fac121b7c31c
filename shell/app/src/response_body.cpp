#include "response_body.h"

#include <zlib.h>

#include <algorithm>
#include <new>

namespace zorvek {

namespace {

constexpr std::size_t inflate_step_bytes = 64 * 1024;
constexpr int gzip_window_bits = 16 + MAX_WBITS;  // gzip framing only (RFC 1952)

std::string gzip_failure(const char *reason) { return std::string("invalid gzip stream: ") + reason; }

}  // namespace

struct ResponseBody::Inflater {
  Inflater() {
    if (inflateInit2(&stream, gzip_window_bits) != Z_OK) throw std::bad_alloc();
  }
  ~Inflater() { inflateEnd(&stream); }

  z_stream stream{};
  bool in_member = false;  // inside a gzip member that has not reached its end
};

ResponseBody::ResponseBody(bool gunzip, std::size_t limit, std::optional<std::size_t> expected_bytes,
                           std::size_t spare_capacity)
    : limit_(limit), inflater_(gunzip ? std::make_unique<Inflater>() : nullptr) {
  // Without a known length the text is sized for the limit: the space is only address space
  // until written, and the text never moves to a bigger buffer while the body grows (a move
  // holds both buffers at once, and the allocator may keep the smaller ones afterwards).
  text_.reserve(inflater_ || !expected_bytes ? limit : std::min(*expected_bytes, limit), spare_capacity);
}

bool ResponseBody::take_up_to_limit(std::string_view bytes) {
  bytes = bytes.substr(0, limit_ - size_);
  text_.append(bytes);
  size_ += bytes.size();
  full_ = size_ == limit_;
  return full_;
}

ResponseBody::~ResponseBody() = default;

ResponseBody::Progress ResponseBody::take(std::string_view bytes) {
  if (full_) return Progress::full;
  if (!failure_.empty()) return Progress::failed;
  return inflater_ ? take_gzip(bytes) : take_plain(bytes);
}

ResponseBody::Progress ResponseBody::take_plain(std::string_view bytes) {
  return take_up_to_limit(bytes) ? Progress::full : Progress::more;
}

ResponseBody::Progress ResponseBody::take_gzip(std::string_view bytes) {
  auto &stream = inflater_->stream;
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  while (stream.avail_in > 0) {
    if (!inflater_->in_member) {
      inflateReset(&stream);  // a further member follows the one that ended
      inflater_->in_member = true;
    }
    char decoded[inflate_step_bytes];
    stream.next_out = reinterpret_cast<Bytef *>(decoded);
    stream.avail_out = sizeof decoded;
    const int status = inflate(&stream, Z_NO_FLUSH);
    const bool limit_reached = take_up_to_limit({decoded, sizeof decoded - stream.avail_out});
    if (status == Z_STREAM_END) {
      inflater_->in_member = false;
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      failure_ = gzip_failure(stream.msg ? stream.msg : "data error");
      return Progress::failed;
    }
    if (limit_reached) return Progress::full;
  }
  return Progress::more;
}

zshell::Result<std::string> ResponseBody::finish() {
  if (!failure_.empty()) return zshell::Failure{failure_};
  if (!full_ && inflater_ && inflater_->in_member)
    return zshell::Failure{gzip_failure("unexpected end of data")};
  return text_.finish();
}

}  // namespace zorvek
