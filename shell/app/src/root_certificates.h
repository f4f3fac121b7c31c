// The public root certificate authorities, compiled into the executable at build time from
// Debian's ca-certificates package: one PEM text of all of them.
#pragma once

#include <string_view>

namespace zorvek {

extern const std::string_view public_root_certificates_pem;

}  // namespace zorvek
