// The certificate store that the exchange verifies servers against: the compiled-in public
// roots and nothing else. The system's own certificate store is never read.
#pragma once

#include <memory>
#include <string_view>

struct x509_store_st;

namespace zorvek {

using TrustStore = std::shared_ptr<x509_store_st>;

// The public roots, built once on first use and shared read-only by every exchange.
const TrustStore &public_trust_store();

// The public roots and one more root given as PEM: for tests that run their own servers.
TrustStore trust_store_with(std::string_view extra_root_pem);

}  // namespace zorvek
