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

ResponseBody::ResponseBody(bool gunzip, std::size_t limit)
    : limit_(limit), inflater_(gunzip ? std::make_unique<Inflater>() : nullptr) {}

ResponseBody::~ResponseBody() = default;

ResponseBody::Progress ResponseBody::take(std::string_view bytes) {
  if (full_) return Progress::full;
  if (!failure_.empty()) return Progress::failed;
  return inflater_ ? take_gzip(bytes) : take_plain(bytes);
}

ResponseBody::Progress ResponseBody::take_plain(std::string_view bytes) {
  bytes_.append(bytes.substr(0, limit_ - bytes_.size()));
  full_ = bytes_.size() == limit_;
  return full_ ? Progress::full : Progress::more;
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
    const std::size_t before = bytes_.size();
    const std::size_t room = std::min(inflate_step_bytes, limit_ - before);
    bytes_.resize(before + room);
    stream.next_out = reinterpret_cast<Bytef *>(bytes_.data() + before);
    stream.avail_out = static_cast<uInt>(room);
    const int status = inflate(&stream, Z_NO_FLUSH);
    bytes_.resize(before + room - stream.avail_out);
    if (status == Z_STREAM_END) {
      inflater_->in_member = false;
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      failure_ = gzip_failure(stream.msg ? stream.msg : "data error");
      return Progress::failed;
    }
    if (bytes_.size() == limit_) {
      full_ = true;
      return Progress::full;
    }
  }
  return Progress::more;
}

zshell::Result<std::string> ResponseBody::finish() {
  if (!failure_.empty()) return zshell::Failure{failure_};
  if (!full_ && inflater_ && inflater_->in_member)
    return zshell::Failure{gzip_failure("unexpected end of data")};
  return std::move(bytes_);
}

}  // namespace zorvek
