/*
 * Builds OpenSSL certificate stores from the compiled-in public root PEM, plus an optional extra
 * PEM. The public store is made once and shared; each trust_store_with call makes a new store.
 */
#include "tls_roots.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "root_certificates.h"
#include "zshell/fatal.h"

namespace zorvek {

namespace {

// Adds every certificate of a PEM text to the store; returns how many were added.
int add_certificates(X509_STORE *store, std::string_view pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> input(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  &BIO_free);
  int added = 0;
  // The loop ends at the first block that does not read as a certificate; the store keeps its own
  // reference, so each local copy is freed.
  while (X509 *certificate = PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr)) {
    if (X509_STORE_add_cert(store, certificate) == 1) ++added;
    X509_free(certificate);
  }
  return added;
}

TrustStore make_store(std::string_view extra_root_pem) {
  TrustStore store(X509_STORE_new(), &X509_STORE_free);
  // Loading no built-in root is fatal; an extra PEM that adds none is not an error.
  if (!store || add_certificates(store.get(), public_root_certificates_pem) == 0) {
    zshell::fatal("the built-in root certificates could not be loaded");
  }
  add_certificates(store.get(), extra_root_pem);
  return store;
}

}  // namespace

const TrustStore &public_trust_store() {
  static const TrustStore store = make_store({});
  return store;
}

TrustStore trust_store_with(std::string_view extra_root_pem) { return make_store(extra_root_pem); }

}  // namespace zorvek
