/*
 * Encodes bytes as base64 a piece at a time. append writes each whole three-byte group straight
 * into text_ and keeps up to two leftover bytes in waiting_; the next append completes that group
 * before anything else. finish pads the last partial group and hands over the text. reserve only
 * sizes the buffer ahead.
 */
#include "base64.h"

#include <cstdint>
#include <utility>

namespace zorvek {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

void Base64Writer::reserve(std::size_t byte_count, std::size_t spare_capacity) {
  // Each started three-byte group becomes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8
  // characters, before the spare room.
  text_.reserve((byte_count + 2) / 3 * 4 + spare_capacity);
}

// One group of one to three bytes as four characters, "=" standing for the missing bytes.
void Base64Writer::append_group(const unsigned char (&group)[3], std::size_t byte_count) {
  // Missing bytes count as zero so the shifts stay the same: one byte 0x4D gives bits 0x4D0000,
  // which reads as 'T', 'Q' and two '='.
  const std::uint32_t bits = static_cast<std::uint32_t>(group[0]) << 16 |
                             static_cast<std::uint32_t>(byte_count > 1 ? group[1] : 0) << 8 |
                             static_cast<std::uint32_t>(byte_count > 2 ? group[2] : 0);
  const char characters[4] = {alphabet[bits >> 18], alphabet[(bits >> 12) & 63],
                              byte_count > 1 ? alphabet[(bits >> 6) & 63] : '=',
                              byte_count > 2 ? alphabet[bits & 63] : '='};
  text_.append(characters, 4);
}

void Base64Writer::append(std::string_view bytes) {
  const auto take_waiting = [&] {
    while (waiting_count_ < 3 && !bytes.empty()) {
      waiting_[waiting_count_++] = static_cast<unsigned char>(bytes.front());
      bytes.remove_prefix(1);
    }
  };
  if (waiting_count_ > 0) {
    take_waiting();
    // Still fewer than three bytes in all: they wait for the next append or for finish.
    if (waiting_count_ < 3) return;
    append_group(waiting_, 3);
    waiting_count_ = 0;
  }
  while (bytes.size() >= 3) {
    const unsigned char group[3] = {static_cast<unsigned char>(bytes[0]),
                                    static_cast<unsigned char>(bytes[1]),
                                    static_cast<unsigned char>(bytes[2])};
    append_group(group, 3);
    bytes.remove_prefix(3);
  }
  take_waiting();
}

std::string Base64Writer::finish() {
  // The count is reset so that a later append starts a new text without the flushed bytes.
  if (waiting_count_ > 0) append_group(waiting_, waiting_count_);
  waiting_count_ = 0;
  return std::exchange(text_, {});
}

}  // namespace zorvek
