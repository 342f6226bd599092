// Verify that the README's openssl commands make a CA, a server certificate that holds for
// 127.0.0.1 as a TLS server and a client certificate that holds as a TLS client, with the
// private keys readable by their owner only.
#include "e2e/readme_certificates.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/process.h"

namespace zorvanetic::testing {
namespace {

constexpr const char* kOpenssl = "/usr/bin/openssl";

// One run of openssl verify: holds is true where it must exit with status 0.
struct VerifyCase {
  const char* name;
  std::vector<std::string> options;  // besides -CAfile ca.crt
  const char* certificate;
  bool holds;
};

// The cases only read the files, so one set made before the first case serves them all; deleting
// it after the last removes its folder.
class ReadmeCertificatesTest : public ::testing::TestWithParam<VerifyCase> {
 protected:
  static void SetUpTestSuite() { certificates_ = new ReadmeCertificates(); }
  static void TearDownTestSuite() {
    delete certificates_;
    certificates_ = nullptr;
  }
  static ReadmeCertificates* certificates_;
};
ReadmeCertificates* ReadmeCertificatesTest::certificates_ = nullptr;

TEST_P(ReadmeCertificatesTest, OpensslVerifiesAsExpected) {
  // Without this stop, missing files would make openssl fail too, and the cases that expect a
  // failure would pass for the wrong reason.
  ASSERT_TRUE(certificates_->made());
  const VerifyCase& c = GetParam();
  // The options go before the certificate, because openssl verify reads what follows its options
  // as files to check.
  std::vector<std::string> args = {"verify", "-CAfile", certificates_->path("ca.crt")};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back(certificates_->path(c.certificate));
  const ProcessResult run = RunProcess(kOpenssl, args);
  EXPECT_EQ(run.exit_code == 0, c.holds) << run.out << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadmeCertificatesTest,
    ::testing::Values(VerifyCase{"ServerFor127001",
                                 {"-purpose", "sslserver", "-verify_ip", "127.0.0.1"},
                                 "server.crt",
                                 true},
                      VerifyCase{"ServerForLocalhost",
                                 {"-purpose", "sslserver", "-verify_hostname", "localhost"},
                                 "server.crt",
                                 true},
                      VerifyCase{"ServerNotFor127002",
                                 {"-purpose", "sslserver", "-verify_ip", "127.0.0.2"},
                                 "server.crt",
                                 false},
                      VerifyCase{"ClientAsClient", {"-purpose", "sslclient"}, "client.crt", true},
                      VerifyCase{
                          "ClientNotAsServer", {"-purpose", "sslserver"}, "client.crt", false}),
    [](const ::testing::TestParamInfo<VerifyCase>& info) { return info.param.name; });

TEST(ReadmeCertificateKeysTest, PrivateKeysAreTheOwnersOnly) {
  ReadmeCertificates certificates;
  ASSERT_TRUE(certificates.made());
  for (const char* key : {"ca.key", "server.key", "client.key"}) {
    struct stat status {};
    ASSERT_EQ(::stat(certificates.path(key).c_str(), &status), 0) << key;
    // The mask drops the file type bits: a regular file's 0100600 gives 0600, while 0640 or 0644
    // would fail.
    EXPECT_EQ(status.st_mode & 0777, 0600u) << key;
  }
}

}  // namespace
}  // namespace zorvanetic::testing
