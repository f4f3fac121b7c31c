#include "test_helpers.h"

#include <zlib.h>

#include <stdexcept>

namespace zorvek::testkit {

std::string base64_decode(std::string_view text) {
  static constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  unsigned group = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    const auto value = alphabet.find(c);
    if (value == std::string_view::npos) throw std::invalid_argument("not base64");
    group = (group << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((group >> bits) & 0xff);
    }
  }
  return bytes;
}

std::string gzip_compress(std::string_view bytes) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef *>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

zshell::Resolver SettlementLog::resolver(std::string tag) {
  return zshell::Resolver([state = state_, tag = std::move(tag)](zshell::Settlement settlement) {
    std::lock_guard lock(state->mutex);
    state->entries.push_back({tag, std::move(settlement)});
    state->arrived.notify_all();
  });
}

bool SettlementLog::wait_for(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  return state_->arrived.wait_for(lock, timeout, [&] { return state_->entries.size() >= count; });
}

std::vector<SettlementLog::Entry> SettlementLog::entries() const {
  std::lock_guard lock(state_->mutex);
  return state_->entries;
}

zshell::Invoke make_invoke(std::string command, zshell::Json args, SettlementLog &log, std::string tag) {
  return zshell::Invoke{
      zshell::InvokeMessage{std::move(command), std::move(args), "main", "http://zorvek.localhost"},
      log.resolver(std::move(tag))};
}

std::string json_string(std::string_view text) { return zshell::Json(text).dump(); }

}  // namespace zorvek::testkit
