// Base64 text of bytes: standard alphabet, "=" padding, no line breaks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zorvek {

// Encodes bytes as they arrive, so that a body never needs to be held as bytes and as text at
// once: whole three-byte groups go into the text at once, at most two bytes wait for the next.
class Base64Writer {
 public:
  // Reserves the text of `byte_count` bytes and `spare_capacity` bytes beyond it, for writing
  // around the text later without moving it to a new buffer.
  void reserve(std::size_t byte_count, std::size_t spare_capacity);
  void append(std::string_view bytes);
  // The whole text, padded; the writer is empty afterwards.
  std::string finish();

 private:
  void append_group(const unsigned char (&group)[3], std::size_t byte_count);

  std::string text_;
  unsigned char waiting_[3] = {};
  std::size_t waiting_count_ = 0;
};

}  // namespace zorvek
