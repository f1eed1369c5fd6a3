/*
 * Builds a short-lived certificate chain with OpenSSL: a self-signed P-256 CA, then a loopback
 * server leaf signed with the CA's key. The constructor does all the generating and keeps only PEM
 * text, so the CA's private key is gone once it returns. Failed OpenSSL calls become exceptions
 * through check, and the unique_ptr aliases free whatever had been made by then.
 */
#include "support/TestCertificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zarn::test {
namespace {

// The free function is a template argument, so the deleter has no state and unique_ptr needs no
// function pointer when it is constructed.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* object) const {
    Free(object);
  }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("OpenSSL failed: ") + what);
}

KeyPtr makeKey() {
  KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  check(key != nullptr, "EC key generation");
  return key;
}

std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  check(RAND_bytes(raw.data(), static_cast<int>(raw.size())) == 1, "RAND_bytes");
  std::string hex;
  for (unsigned char byte : raw) {
    // Room for two digits and snprintf's terminating null: byte 10 becomes "0a", so randomHex(8)
    // returns 16 characters.
    std::array<char, 3> digits{};
    std::snprintf(digits.data(), digits.size(), "%02x", byte);
    hex += digits.data();
  }
  return hex;
}

struct Extension {
  int nid;
  const char* value;
};

// Signs a certificate for `key` named `commonName`. Without `issuer` it is self-signed.
CertPtr makeCertificate(const std::string& commonName, EVP_PKEY* key, X509* issuer,
                        EVP_PKEY* issuerKey, const std::vector<Extension>& extensions) {
  CertPtr cert(X509_new());
  check(cert != nullptr, "X509_new");
  // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
  check(X509_set_version(cert.get(), 2) == 1, "X509_set_version");

  std::unique_ptr<BIGNUM, Deleter<BN_free>> serial(BN_new());
  check(serial && BN_rand(serial.get(), 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1,
        "serial number");
  check(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) != nullptr,
        "serial number");

  // Both offsets are seconds from now, -3600 and 86400, so the validity window spans 25 hours.
  check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60 * 60) != nullptr, "notBefore");
  check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 60 * 60) != nullptr, "notAfter");
  check(X509_set_pubkey(cert.get(), key) == 1, "X509_set_pubkey");

  X509_NAME* name = X509_get_subject_name(cert.get());
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                                   -1, 0) == 1,
        "subject name");
  // A self-signed certificate is its own signer. Its subject name must be set before this point,
  // because the issuer name is copied from it.
  X509* signer = issuer ? issuer : cert.get();
  check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) == 1, "issuer name");

  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // "hash" is computed from the subject's public key and "keyid:always" reads the signer's key
  // identifier, so the context needs both certificates and the key must already be set.
  X509V3_set_ctx(&context, signer, cert.get(), nullptr, nullptr, 0);
  // Order matters for the self-signed CA: its authority key identifier comes from its own subject
  // key identifier, which must be added first.
  for (const auto& extension : extensions) {
    ExtensionPtr made(
        X509V3_EXT_conf_nid(nullptr, &context, extension.nid, const_cast<char*>(extension.value)));
    check(made != nullptr, extension.value);
    check(X509_add_ext(cert.get(), made.get(), -1) == 1, "X509_add_ext");
  }

  // Signing comes last because the signature covers every field and extension set above. X509_sign
  // returns the signature's size, hence the test for more than zero.
  check(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "X509_sign");
  return cert;
}

template <typename Write>
std::string toPem(Write write) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  check(bio != nullptr, "BIO_new");
  check(write(bio.get()) == 1, "PEM write");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  // The BIO still owns `data`, so the text is copied out before the BIO is freed.
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

TestCertificates::TestCertificates() {
  KeyPtr caKey = makeKey();
  CertPtr ca =
      makeCertificate("Loopback Test CA " + randomHex(8), caKey.get(), nullptr, caKey.get(),
                      {{NID_basic_constraints, "critical,CA:TRUE"},
                       {NID_key_usage, "critical,keyCertSign,cRLSign"},
                       {NID_subject_key_identifier, "hash"},
                       {NID_authority_key_identifier, "keyid:always"}});

  KeyPtr leafKey = makeKey();
  // The CA signs here, so its certificate and key must exist first; the leaf key contributes only
  // its public half. Clients match the address they connect to against the subject alternative
  // name.
  CertPtr leaf = makeCertificate("127.0.0.1", leafKey.get(), ca.get(), caKey.get(),
                                 {{NID_basic_constraints, "critical,CA:FALSE"},
                                  {NID_key_usage, "critical,digitalSignature"},
                                  {NID_ext_key_usage, "serverAuth"},
                                  {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                  {NID_subject_key_identifier, "hash"},
                                  {NID_authority_key_identifier, "keyid:always"}});

  caCertificatePem_ = toPem([&](BIO* bio) { return PEM_write_bio_X509(bio, ca.get()); });
  leafCertificatePem_ = toPem([&](BIO* bio) { return PEM_write_bio_X509(bio, leaf.get()); });
  leafKeyPem_ = toPem([&](BIO* bio) {
    return PEM_write_bio_PrivateKey(bio, leafKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
}

void TestCertificates::writeCaFile(const std::filesystem::path& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << caCertificatePem_;
  // Closing flushes the buffered text, so the check below catches a failed write as well as a
  // failed open.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace zarn::test
