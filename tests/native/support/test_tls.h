// Certificates made at test time: a root authority and a server certificate it signed, for
// the test servers' TLS. Nothing here is trusted by the program unless a test hands the root in.
#pragma once

#include <string>

#include "tls_roots.h"

struct ssl_ctx_st;

namespace zorvek::testkit {

struct TestPki {
  std::string root_pem;
  std::string server_certificate_pem;
  std::string server_key_pem;
};

// A root and a server certificate for "localhost", 127.0.0.1, ::1 and the remote service's host.
const TestPki &trusted_pki();
// Another root and server certificate of the same names, which no test hands to the program.
const TestPki &untrusted_pki();

// The public roots and the trusted test root: what tests hand to the exchange.
const TrustStore &trust_with_test_root();

// A server-side TLS context that presents the PKI's server certificate.
ssl_ctx_st *make_server_context(const TestPki &pki);

}  // namespace zorvek::testkit
