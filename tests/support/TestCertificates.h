#pragma once

// Certificates made in memory at test time: a CA and a server leaf it signs.

#include <filesystem>
#include <string>

namespace zarn::test {

// A fresh CA (its own key and a unique name) and a leaf certificate for the loopback host
// (subjectAltName IP:127.0.0.1 and DNS:localhost) signed by it, valid from an hour ago for a
// day. Each instance makes new keys, so two instances do not trust each other. Throws
// std::runtime_error when OpenSSL fails.
class TestCertificates {
 public:
  TestCertificates();

  // PEM text of the CA certificate: what a client adds to its trusted roots.
  const std::string& caCertificatePem() const { return caCertificatePem_; }
  // PEM text of the leaf certificate a server presents.
  const std::string& leafCertificatePem() const { return leafCertificatePem_; }
  // PEM text (unencrypted PKCS#8) of the leaf's private key.
  const std::string& leafKeyPem() const { return leafKeyPem_; }

  // Writes the CA certificate's PEM text to `path`, replacing any file there. Throws
  // std::runtime_error when the file cannot be written.
  void writeCaFile(const std::filesystem::path& path) const;

 private:
  std::string caCertificatePem_;
  std::string leafCertificatePem_;
  std::string leafKeyPem_;
};

}  // namespace zarn::test
