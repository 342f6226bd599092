#pragma once

#include <string>

namespace zorvanetic::testing {

// Certificates and keys (PEM files) made in code for the TLS tests, in a temporary
// directory removed with the object. Every server certificate names 127.0.0.1 (as an IP
// address) and "localhost" (as a DNS name).
struct TestCertificates {
  TestCertificates();
  ~TestCertificates();
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  std::string directory;
  std::string ca;  // the authority the tests trust
  std::string server_cert, server_key;
  std::string expired_cert, expired_key;  // of the trusted authority, valid until yesterday
  std::string other_ca;                   // a second authority, trusted by nobody
  std::string other_cert, other_key;      // a server certificate of the second authority
  std::string client_cert, client_key;    // a client certificate of the trusted authority
  std::string other_client_cert, other_client_key;  // a client one of the second authority
  // The client certificate's subject as the library prints it.
  static constexpr const char* kClientSubject = "CN=zorvanetic test client,O=Zorvanetic test";
};

// One set for the whole test program, made when first asked for.
const TestCertificates& SharedTestCertificates();

}  // namespace zorvanetic::testing
