// Verify that zorvanetic-serve with --tls-cert and --tls-key answers zorvanetic-call --tls,
// that each side's TLS options are checked, and that a failed handshake is reported with
// its "S" message while the server serves on.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "e2e/serve_process.h"
#include "support/process.h"
#include "support/test_certificates.h"

namespace zorvanetic::testing {
namespace {

// Runs the server with a test certificate and the call tool as a second process, then judges the
// TLS connection by the caller's exit status and output. Certificates come from one shared set,
// reached through this function. TlsServe and Call build the two command lines, and each test
// varies only the TLS options. Tests of a refused call make a good call to the same server
// afterwards, which shows that the failure did not stop it. The usage tests run one tool alone,
// with options it must reject before any connection.
const TestCertificates& Certs() { return SharedTestCertificates(); }

std::vector<std::string> TlsServe(std::vector<std::string> more = {}) {
  std::vector<std::string> options = {"--tls-cert", Certs().server_cert, "--tls-key",
                                      Certs().server_key};
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

// An empty `tls` makes a plain call. The TLS options go before the Item parameter. The tool's own
// timeout of 3 is far below the 30 s allowed for the process, so a call that gets no answer ends
// with the tool's exit status.
ProcessResult Call(const ServeProcess& serve, std::vector<std::string> tls) {
  std::vector<std::string> args = {"--server",  "127.0.0.1", "--port",     serve.port_text(),
                                   "--timeout", "3",         "--function", "Ping"};
  args.insert(args.end(), tls.begin(), tls.end());
  args.push_back("Item=A-100");
  return RunProcess(ToolPath("zorvanetic-call"), args, 30s);
}

TEST(TlsToolsTest, VerifiedCallIsAnswered) {
  ServeProcess serve(TlsServe());
  const ProcessResult call = Call(serve, {"--tls", "--tls-ca", Certs().ca});
  EXPECT_EQ(call.exit_code, 0) << call.out << call.err;
  EXPECT_NE(call.out.find("Item=A-100"), std::string::npos) << call.out;
  const ProcessResult named =
      Call(serve, {"--tls", "--tls-ca", Certs().ca, "--tls-server-name", "localhost"});
  EXPECT_EQ(named.exit_code, 0) << named.out << named.err;
  EXPECT_EQ(serve.Stop(SIGTERM), 0) << serve.process().Stderr();
}

TEST(TlsToolsTest, ClientCertificateIsRequiredWhenAsked) {
  ServeProcess serve(TlsServe({"--tls-client-ca", Certs().ca}));
  const ProcessResult without = Call(serve, {"--tls", "--tls-ca", Certs().ca});
  EXPECT_EQ(without.exit_code, 3) << without.out << without.err;
  // rfind with position 0 can match only at the start, so this requires the message to be the
  // first thing on standard error.
  EXPECT_EQ(without.err.rfind("S40020 - ", 0), 0u) << without.err;
  const ProcessResult with = Call(serve, {"--tls", "--tls-ca", Certs().ca, "--tls-cert",
                                          Certs().client_cert, "--tls-key", Certs().client_key});
  EXPECT_EQ(with.exit_code, 0) << with.out << with.err;
  EXPECT_EQ(serve.Stop(SIGTERM), 0) << serve.process().Stderr();
}

// `tls` may hold the words CA and OTHER-CA, which the test replaces with real paths when it runs.
// The case list can therefore be built without creating certificates.
struct RefusedCase {
  const char* name;
  std::vector<std::string> tls;
  const char* message;
};

class TlsToolsRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(TlsToolsRefusedTest, CallFailsWithItsReasonAndTheServerServesOn) {
  ServeProcess serve(TlsServe());
  std::vector<std::string> tls = GetParam().tls;
  // Whole arguments are compared, so the option --tls-ca itself is left alone.
  for (std::string& arg : tls) {
    if (arg == "CA") arg = Certs().ca;
    if (arg == "OTHER-CA") arg = Certs().other_ca;
  }
  const ProcessResult failed = Call(serve, tls);
  EXPECT_EQ(failed.exit_code, 3) << failed.out << failed.err;
  EXPECT_EQ(failed.err.rfind(GetParam().message, 0), 0u) << failed.err;
  const ProcessResult good = Call(serve, {"--tls", "--tls-ca", Certs().ca});
  EXPECT_EQ(good.exit_code, 0) << good.out << good.err;
  EXPECT_EQ(serve.Stop(SIGTERM), 0) << serve.process().Stderr();
}

// An authority file that cannot be read ends the call with status 3 and an S message, like a
// failed check of the certificate. The server, by contrast, treats an unreadable certificate of
// its own as a usage error with status 2.
INSTANTIATE_TEST_SUITE_P(
    Reasons, TlsToolsRefusedTest,
    ::testing::Values(
        RefusedCase{"UnknownAuthority", {"--tls", "--tls-ca", "OTHER-CA"}, "S40017 - "},
        RefusedCase{"NameMismatch",
                    {"--tls", "--tls-ca", "CA", "--tls-server-name", "wrong.test"},
                    "S40018 - "},
        RefusedCase{
            "UnreadableAuthority", {"--tls", "--tls-ca", "/nonexistent/ca.pem"}, "S40022 - "}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST(TlsToolsTest, PlainCallToTheTlsPortFailsAndTheServerServesOn) {
  // The interval is far longer than the test, so the count checked after the stop does not depend
  // on a periodic report. It must be exactly 1: the plain call counts as a failed handshake and
  // the good call does not.
  ServeProcess serve(TlsServe({"--stats-interval", "86400"}));
  const ProcessResult plain = Call(serve, {});
  EXPECT_NE(plain.exit_code, 0) << plain.out << plain.err;
  EXPECT_EQ(plain.out.find("Item=A-100"), std::string::npos) << plain.out;
  const ProcessResult good = Call(serve, {"--tls", "--tls-ca", Certs().ca});
  EXPECT_EQ(good.exit_code, 0) << good.out << good.err;
  EXPECT_EQ(serve.Stop(SIGTERM), 0) << serve.process().Stderr();
  EXPECT_NE(serve.process().Stderr().find("\"tls_failures\":1"), std::string::npos)
      << serve.process().Stderr();
}

// `said` is searched for anywhere in standard error, so it can be just the telling part of a
// message.
struct UsageCase {
  const char* name;
  const char* tool;
  std::vector<std::string> args;
  const char* said;
};

class TlsToolsUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(TlsToolsUsageTest, RefusedAsAUsageError) {
  std::vector<std::string> args = GetParam().args;
  for (std::string& arg : args) {
    if (arg == "CERT") arg = Certs().server_cert;
    if (arg == "KEY") arg = Certs().server_key;
    // The client's key is a sound key that belongs to another certificate, so the mismatch is the
    // only thing wrong.
    if (arg == "OTHER-KEY") arg = Certs().client_key;
  }
  const ProcessResult run = RunProcess(ToolPath(GetParam().tool), args, 30s);
  EXPECT_EQ(run.exit_code, 2) << run.out << run.err;
  EXPECT_NE(run.err.find(GetParam().said), std::string::npos) << run.err;
}

// The ports need no listener, because the options are refused first. CERT stands in as the client
// authority so that the missing server certificate is the only mistake in that case.
INSTANTIATE_TEST_SUITE_P(
    Options, TlsToolsUsageTest,
    ::testing::Values(
        UsageCase{"ServeCertWithoutKey",
                  "zorvanetic-serve",
                  {"--port", "0", "--tls-cert", "CERT"},
                  "--tls-cert and --tls-key go together"},
        UsageCase{"ServeClientCaWithoutCert",
                  "zorvanetic-serve",
                  {"--port", "0", "--tls-client-ca", "CERT"},
                  "--tls-client-ca needs"},
        UsageCase{"ServeUnreadableCert",
                  "zorvanetic-serve",
                  {"--port", "0", "--tls-cert", "/nonexistent/cert.pem", "--tls-key", "KEY"},
                  "/nonexistent/cert.pem"},
        UsageCase{"ServeKeyOfAnotherCertificate",
                  "zorvanetic-serve",
                  {"--port", "0", "--tls-cert", "CERT", "--tls-key", "OTHER-KEY"},
                  "the key does not match the certificate"},
        UsageCase{"CallTlsOptionWithoutTls",
                  "zorvanetic-call",
                  {"--server", "127.0.0.1", "--port", "1", "--tls-ca", "CERT"},
                  "--tls-ca needs --tls"},
        UsageCase{"CallCertWithoutKey",
                  "zorvanetic-call",
                  {"--server", "127.0.0.1", "--port", "1", "--tls", "--tls-cert", "CERT"},
                  "--tls-cert and --tls-key go together"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorvanetic::testing
