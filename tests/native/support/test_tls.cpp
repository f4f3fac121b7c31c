/*
 * Builds two independent certificate sets at first use, each a self-signed P-256 root plus a leaf
 * for localhost, the loopback addresses and the remote host, signed by that root. Everything is
 * returned as PEM text. Function-local statics make each set once per process, and the trust store
 * is built from the trusted root's PEM. make_server_context turns a set's leaf certificate and key
 * back into objects inside a new server TLS context.
 */
#include "test_tls.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

#include "build_settings.h"

namespace zorvek::testkit {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

// Each call makes a fresh key, so the two PKIs share no keys.
Key new_key() { return Key(EVP_EC_gen("P-256"), &EVP_PKEY_free); }

// The context names both issuer and subject, so "hash" can be computed from the certificate's key
// and "keyid" from the issuer's subject key identifier. For that reason the root must get its
// subject key identifier before any leaf asks for "keyid".
void add_extension(X509 *certificate, X509 *issuer, int nid, const std::string &value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  if (!extension) throw std::runtime_error("bad extension " + value);
  // X509_add_ext stores a copy, so the extension made here is freed right after.
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// Sets no issuer; callers set it, since a root issues itself and a leaf names its root.
Certificate new_certificate(EVP_PKEY *key, const char *common_name, long serial) {
  Certificate certificate(X509_new(), &X509_free);
  // Version values count from zero, so 2 makes an X.509 v3 certificate, which extensions need.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
  // Valid from one hour in the past, so a small clock difference does not make it not yet valid,
  // until seven days ahead.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 7 * 24 * 3600);
  X509_set_pubkey(certificate.get(), key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate.get()), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char *>(common_name), -1, -1, 0);
  return certificate;
}

std::string certificate_pem(X509 *certificate) {
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
  PEM_write_bio_X509(out.get(), certificate);
  char *data = nullptr;
  // The pointer points into the BIO, so the text is copied into the string before the BIO is
  // freed.
  const long size = BIO_get_mem_data(out.get(), &data);
  return std::string(data, size);
}

std::string key_pem(EVP_PKEY *key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
  // Written with no cipher, so the key PEM is unencrypted and loads with no passphrase.
  PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char *data = nullptr;
  const long size = BIO_get_mem_data(out.get(), &data);
  return std::string(data, size);
}

// The leaf gets serial + 1. The two PKIs start at 1000 and 2000, so no two certificates made here
// share a serial.
TestPki make_pki(const char *root_name, long serial) {
  const Key root_key = new_key();
  const Certificate root = new_certificate(root_key.get(), root_name, serial);
  X509_set_issuer_name(root.get(), X509_get_subject_name(root.get()));
  add_extension(root.get(), root.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(root.get(), root.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  add_extension(root.get(), root.get(), NID_subject_key_identifier, "hash");
  // Signed only after all extensions are added, since the signature covers them.
  X509_sign(root.get(), root_key.get(), EVP_sha256());

  const Key server_key = new_key();
  const Certificate server = new_certificate(server_key.get(), "localhost", serial + 1);
  X509_set_issuer_name(server.get(), X509_get_subject_name(root.get()));
  add_extension(server.get(), root.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(server.get(), root.get(), NID_key_usage, "critical,digitalSignature");
  add_extension(server.get(), root.get(), NID_ext_key_usage, "serverAuth");
  add_extension(server.get(), root.get(), NID_authority_key_identifier, "keyid");
  add_extension(server.get(), root.get(), NID_subject_alt_name,
                std::string("DNS:localhost,IP:127.0.0.1,IP:::1,DNS:") + build::remote_host);
  // Signed with the root's key, which is what makes the leaf chain to this root only.
  X509_sign(server.get(), root_key.get(), EVP_sha256());

  // In the order of TestPki's fields: root certificate, leaf certificate, leaf key.
  return {certificate_pem(root.get()), certificate_pem(server.get()), key_pem(server_key.get())};
}

}  // namespace

const TestPki &trusted_pki() {
  static const TestPki pki = make_pki("Zorvek Test Root", 1000);
  return pki;
}

// A different root name and different keys, so its leaf does not verify against the trusted root
// even though the names it covers are the same.
const TestPki &untrusted_pki() {
  static const TestPki pki = make_pki("Zorvek Stranger Root", 2000);
  return pki;
}

const TrustStore &trust_with_test_root() {
  static const TrustStore store = trust_store_with(trusted_pki().root_pem);
  return store;
}

// The use calls keep their own references, so the parsed certificate and key are freed here. The
// caller owns the returned context; TestServer frees it in its destructor.
ssl_ctx_st *make_server_context(const TestPki &pki) {
  SSL_CTX *context = SSL_CTX_new(TLS_server_method());
  std::unique_ptr<BIO, decltype(&BIO_free)> certificate(
      BIO_new_mem_buf(pki.server_certificate_pem.data(), static_cast<int>(pki.server_certificate_pem.size())),
      &BIO_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> key(
      BIO_new_mem_buf(pki.server_key_pem.data(), static_cast<int>(pki.server_key_pem.size())), &BIO_free);
  X509 *server = PEM_read_bio_X509(certificate.get(), nullptr, nullptr, nullptr);
  EVP_PKEY *server_key = PEM_read_bio_PrivateKey(key.get(), nullptr, nullptr, nullptr);
  SSL_CTX_use_certificate(context, server);
  SSL_CTX_use_PrivateKey(context, server_key);
  X509_free(server);
  EVP_PKEY_free(server_key);
  return context;
}

}  // namespace zorvek::testkit
