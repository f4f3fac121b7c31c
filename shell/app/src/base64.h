// Base64 text of bytes: standard alphabet, "=" padding, no line breaks.
#pragma once

#include <string>
#include <string_view>

namespace zorvek {

std::string base64_encode(std::string_view bytes);

}  // namespace zorvek
