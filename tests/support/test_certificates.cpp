/*
 * Builds a small set of X.509 certificates with OpenSSL and writes them as PEM files into a fresh
 * temporary directory, for TLS tests that need good, expired and foreign ones. Two self-signed
 * authorities come first, because the server and client certificates are signed with their keys.
 * The keys and certificates live in memory only while the constructor runs; afterwards tests work
 * with the file paths in the object's fields. The directory is removed with the object, so the
 * paths must not be used after that.
 */
#include "support/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace zorvanetic::testing {

namespace {

// In seconds, the unit that X509_gmtime_adj takes.
constexpr long kDay = 24 * 60 * 60;

// Owns a key and its certificate. Both free functions accept null, so one that Make left half
// built is released properly too. It must not be copied, or both copies would free the same
// pointers; the functions here take it by reference.
struct Made {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  ~Made() {
    EVP_PKEY_free(key);
    X509_free(certificate);
  }
};

// Turns a failed step into an exception that names it, so that a test stops here rather than later
// with a puzzling TLS error.
void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

void AddExtension(X509* certificate, X509V3_CTX* context, int nid, const char* value) {
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, context, nid, value);
  Check(extension != nullptr, "extension");
  // The certificate takes a copy, so the extension is still ours to free. Position -1 appends it.
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

enum class Kind { kAuthority, kServer, kClient };

// A certificate for `common_name`, valid from `from` to `until` seconds from now, signed by
// `issuer` (itself when null).
void Make(Made& made, Kind kind, const char* common_name, long from, long until,
          const Made* issuer) {
  // Grows with each certificate made in the process, so two certificates of the same issuer never
  // share a serial number.
  static long serial = 1;
  made.key = EVP_EC_gen("P-256");
  Check(made.key != nullptr, "key");
  made.certificate = X509_new();
  X509* certificate = made.certificate;
  // The field counts from zero: 2 means version 3, the one that allows extensions.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
  X509_gmtime_adj(X509_getm_notBefore(certificate), from);
  X509_gmtime_adj(X509_getm_notAfter(certificate), until);
  X509_set_pubkey(certificate, made.key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Zorvanetic test"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // Without an issuer the certificate is its own signer: issuer name, key identifier and signature
  // all come from itself.
  X509* signer = issuer != nullptr ? issuer->certificate : certificate;
  EVP_PKEY* signer_key = issuer != nullptr ? issuer->key : made.key;
  X509_set_issuer_name(certificate, X509_get_subject_name(signer));
  X509V3_CTX context;
  X509V3_set_ctx(&context, signer, certificate, nullptr, nullptr, 0);
  // The order matters. This hash is taken from the public key set above, and the authority key
  // identifier below is copied from the signer's subject key identifier; for a self-signed
  // certificate that is the one added here.
  AddExtension(certificate, &context, NID_subject_key_identifier, "hash");
  AddExtension(certificate, &context, NID_authority_key_identifier, "keyid:always");
  switch (kind) {
    case Kind::kAuthority:
      AddExtension(certificate, &context, NID_basic_constraints, "critical,CA:TRUE");
      AddExtension(certificate, &context, NID_key_usage, "critical,keyCertSign,cRLSign");
      break;
    case Kind::kServer:
      AddExtension(certificate, &context, NID_basic_constraints, "critical,CA:FALSE");
      AddExtension(certificate, &context, NID_key_usage, "critical,digitalSignature");
      AddExtension(certificate, &context, NID_ext_key_usage, "serverAuth");
      // A client that checks for an IP address, as MemoryTlsClient does, compares it with this
      // list and not with the common name.
      AddExtension(certificate, &context, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
      break;
    case Kind::kClient:
      AddExtension(certificate, &context, NID_basic_constraints, "critical,CA:FALSE");
      AddExtension(certificate, &context, NID_key_usage, "critical,digitalSignature");
      AddExtension(certificate, &context, NID_ext_key_usage, "clientAuth");
      break;
  }
  // Signing comes last, because the signature covers all the fields and extensions set before it.
  Check(X509_sign(certificate, signer_key, EVP_sha256()) > 0, "signature");
}

void WriteCertificate(const Made& made, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  Check(file != nullptr, "certificate file");
  const bool ok = PEM_write_X509(file, made.certificate) == 1;
  // Closed before the result is checked, so the exception doesn't leave the file open.
  std::fclose(file);
  Check(ok, "certificate PEM");
}

void WriteKey(const Made& made, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  Check(file != nullptr, "key file");
  // No cipher is given, so the key is written unencrypted and loads without a password.
  const bool ok = PEM_write_PrivateKey(file, made.key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(file);
  Check(ok, "key PEM");
}

}  // namespace

TestCertificates::TestCertificates() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zv-certs-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` holds the real name afterwards.
  Check(::mkdtemp(pattern.data()) != nullptr, "temporary directory");
  directory = pattern;
  auto path = [this](const char* file) { return directory + "/" + file; };

  Made authority, other_authority, server, expired, other_server, client, other_client;
  Make(authority, Kind::kAuthority, "Zorvanetic test CA", -kDay, 30 * kDay, nullptr);
  Make(other_authority, Kind::kAuthority, "Unknown test CA", -kDay, 30 * kDay, nullptr);
  Make(server, Kind::kServer, "127.0.0.1", -kDay, 30 * kDay, &authority);
  // Valid from two days ago until one day ago, so its dates are the one thing wrong with it: the
  // issuer is the same as that of `server`. The others began a day ago and last 30 more days.
  Make(expired, Kind::kServer, "127.0.0.1", -2 * kDay, -kDay, &authority);
  Make(other_server, Kind::kServer, "127.0.0.1", -kDay, 30 * kDay, &other_authority);
  Make(client, Kind::kClient, "zorvanetic test client", -kDay, 30 * kDay, &authority);
  Make(other_client, Kind::kClient, "unknown test client", -kDay, 30 * kDay, &other_authority);

  // Only the certificates of the authorities are written; their keys are gone once the constructor
  // ends.
  ca = path("ca.pem");
  WriteCertificate(authority, ca);
  other_ca = path("other-ca.pem");
  WriteCertificate(other_authority, other_ca);
  // Writes both files and stores their paths in the given fields: "server" gives server.pem and
  // server-key.pem.
  auto pair = [&](const Made& made, const char* name, std::string& cert, std::string& key) {
    cert = path((std::string(name) + ".pem").c_str());
    key = path((std::string(name) + "-key.pem").c_str());
    WriteCertificate(made, cert);
    WriteKey(made, key);
  };
  pair(server, "server", server_cert, server_key);
  pair(expired, "expired", expired_cert, expired_key);
  pair(other_server, "other-server", other_cert, other_key);
  pair(client, "client", client_cert, client_key);
  pair(other_client, "other-client", other_client_cert, other_client_key);
}

TestCertificates::~TestCertificates() {
  std::error_code ignored;
  // The overload with an error code is used because an exception must not leave a destructor; a
  // failed removal is ignored.
  std::filesystem::remove_all(directory, ignored);
}

const TestCertificates& SharedTestCertificates() {
  // Made at the first call and shared by all later ones, which saves generating the keys again;
  // its files are removed when the program exits normally.
  static const TestCertificates certificates;
  return certificates;
}

}  // namespace zorvanetic::testing
