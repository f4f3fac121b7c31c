// The maker's remote service that kv_fetch relays to.
#pragma once

#include <string>

namespace zorvek {

// "https://", the service's host and "/": every relayed address must begin with exactly this text.
const std::string &remote_base_url();

}  // namespace zorvek
