// Verify that zorvanetic-bench --tls makes its calls over TLS against a real TLS server
// (the shipped HAProxy configuration in front of zorvanetic-serve), resumes the session
// of the last call unless told not to, counts full and resumed handshakes, counts a
// certificate it cannot verify as a "tls" error naming the reason, and refuses TLS files
// and options it cannot use before making any call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/haproxy_tls_front.h"
#include "e2e/readme_certificates.h"
#include "support/process.h"

namespace zorvanetic::testing {
namespace {

// Runs the bench tool as a child process and judges it by its exit code, its report and its error
// output. The tests that make calls share one HAProxy front per suite and vary the CA, the server
// name and the resumption option; they are skipped when that front is not running. The
// command-line tests need no front, since the tool has to stop over its options or files first.
// Both kinds build an argument list and pass it through RunBench, which allows the tool 60
// seconds.
ProcessResult RunBench(const std::vector<std::string>& args) {
  return RunProcess(ToolPath("zorvanetic-bench"), args, 60s);
}

// Parsing with exceptions turned off yields a discarded value for bad output, so the failure can
// show what the tool printed on both streams. EXPECT does not stop the test, so the caller still
// receives that value.
nlohmann::json ParseJson(const ProcessResult& result) {
  nlohmann::json json = nlohmann::json::parse(result.out, nullptr, false);
  EXPECT_FALSE(json.is_discarded()) << result.out << result.err;
  return json;
}

// The refused-calls fixture derives from this one, so GoogleTest runs the suite set-up and
// tear-down once for each of the two suites, on the same static pointers.
class BenchToolTlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certificates_ = new ReadmeCertificates();
    others_ = new ReadmeCertificates();  // a CA that did not sign HAProxy's certificate
    if (::access(HaproxyTlsFront::kHaproxy, X_OK) == 0 && certificates_->made()) {
      front_ = new HaproxyTlsFront();
      if (!front_->Start(*certificates_)) {
        // A front that failed to start is dropped again, because SetUp takes a non-null pointer to
        // mean a running HAProxy.
        delete front_;
        front_ = nullptr;
      }
    }
  }
  static void TearDownTestSuite() {
    // The front goes before the certificates it was started with, so it never outlives them.
    delete front_;
    delete others_;
    delete certificates_;
    // The next suite may not get a front of its own; a stale pointer would make SetUp run its
    // tests against a deleted object.
    front_ = nullptr;
  }
  void SetUp() override {
    // Skipping here keeps the test body from running, so the tests and Bench can use front_
    // without checking it.
    if (front_ == nullptr) GTEST_SKIP() << "no HAProxy with TLS (haproxy installed?)";
  }

  // zorvanetic-bench --tls against the front, with `more` options, as JSON.
  static ProcessResult Bench(std::vector<std::string> more) {
    std::vector<std::string> args = {"--server", "127.0.0.1", "--port",       front_->port_text(),
                                     "--tls",    "--json",    "--no-progress"};
    args.insert(args.end(), more.begin(), more.end());
    return RunBench(args);
  }

  static ReadmeCertificates* certificates_;
  static ReadmeCertificates* others_;
  static HaproxyTlsFront* front_;
};
ReadmeCertificates* BenchToolTlsTest::certificates_ = nullptr;
ReadmeCertificates* BenchToolTlsTest::others_ = nullptr;
HaproxyTlsFront* BenchToolTlsTest::front_ = nullptr;

TEST_F(BenchToolTlsTest, ResumesTheSessionOfTheLastCall) {
  const ProcessResult run =
      Bench({"--tls-ca", certificates_->path("ca.crt"), "--calls", "30", "--expect-echo"});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  const nlohmann::json json = ParseJson(run);
  EXPECT_EQ(json["calls"], 30);
  EXPECT_EQ(json["errors"], 0);
  // The first call has no session to offer, so it needs the full handshake; the other 29 resume,
  // which adds up to the 30 calls.
  EXPECT_EQ(json["tls_full"], 1);
  EXPECT_EQ(json["tls_resumed"], 29);
  EXPECT_EQ(json["settings"]["tls"], true);
  EXPECT_EQ(json["settings"]["tls_resumption"], true);
  // No --tls-server-name was given, so the name reported is the --server value.
  EXPECT_EQ(json["settings"]["tls_server_name"], "127.0.0.1");
}

TEST_F(BenchToolTlsTest, WithoutResumptionEveryHandshakeIsFull) {
  const ProcessResult run = Bench({"--tls-ca", certificates_->path("ca.crt"), "--calls", "12",
                                   "--concurrency", "3", "--threads", "3", "--no-tls-resumption"});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  const nlohmann::json json = ParseJson(run);
  EXPECT_EQ(json["calls"], 12);
  // Three callers share the 12 calls, yet the count must be 12 and not 3: every call makes its own
  // full handshake, also after the first one of its caller.
  EXPECT_EQ(json["tls_full"], 12);
  EXPECT_EQ(json["tls_resumed"], 0);
  EXPECT_EQ(json["settings"]["tls_resumption"], false);
}

// Calls RunBench directly because Bench would add --json. It also has the certificate checked
// against a host name where the other counting tests use the address.
TEST_F(BenchToolTlsTest, TheTextReportCountsTheHandshakes) {
  const ProcessResult run =
      RunBench({"--server", "127.0.0.1", "--port", front_->port_text(), "--tls", "--tls-ca",
                certificates_->path("ca.crt"), "--tls-server-name", "localhost", "--calls", "5"});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  // The line breaks at both ends pin the whole line, so extra text before or after the counts
  // fails the test. Five calls give 1 full and 4 resumed.
  EXPECT_NE(run.out.find("\ntls        1 full handshakes, 4 resumed\n"), std::string::npos)
      << run.out;
}

struct RefusedCase {
  std::string name;
  std::vector<std::string> args;  // besides the CA
  bool other_ca;
  std::string reason;
};

// GoogleTest finds this overload by argument type and prints the case name; without it a failure
// would show the struct's raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds just the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the inherited one.
class BenchToolTlsRefusedTest : public BenchToolTlsTest,
                                public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(BenchToolTlsRefusedTest, CountsEveryCallAsATlsError) {
  const RefusedCase& c = GetParam();
  std::vector<std::string> args = {
      "--tls-ca", (c.other_ca ? others_ : certificates_)->path("ca.crt"), "--calls", "3"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const ProcessResult run = Bench(args);
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  const nlohmann::json json = ParseJson(run);
  // A call that fails its handshake counts as an error and not as a call: 3 attempts give 0 calls
  // and 3 "tls" errors, so the run also goes on after the first failure.
  EXPECT_EQ(json["calls"], 0);
  EXPECT_EQ(json["errors_by_kind"]["tls"], 3);
  EXPECT_EQ(json["tls_full"], 0);
  EXPECT_NE(json["first_error_by_kind"]["tls"].get<std::string>().find(c.reason), std::string::npos)
      << json["first_error_by_kind"];
}

// Each case breaks one check. UnknownCa trusts the CA that did not sign the front's certificate;
// the other two trust the right CA, so that only the name or the address can fail. The reasons are
// OpenSSL's own verification messages.
INSTANTIATE_TEST_SUITE_P(
    Certificates, BenchToolTlsRefusedTest,
    ::testing::Values(
        RefusedCase{"UnknownCa", {}, true, "unable to get local issuer certificate"},
        RefusedCase{
            "OtherName", {"--tls-server-name", "stock.example.net"}, false, "hostname mismatch"},
        RefusedCase{
            "OtherAddress", {"--tls-server-name", "192.0.2.10"}, false, "IP address mismatch"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

struct TlsUsageCase {
  std::string name;
  std::vector<std::string> args;  // "CA", "CERT", "KEY", "OTHERKEY": the README's files
  // The cases expect 2 for options that do not go together and 3 for files that cannot be used.
  int exit_code;
  std::string text;  // expected on standard error
};

void PrintTo(const TlsUsageCase& c, std::ostream* os) { *os << c.name; }

// Kept apart from the HAProxy fixture so that these tests also run where haproxy is not installed.
class BenchToolTlsUsageTest : public ::testing::TestWithParam<TlsUsageCase> {
 protected:
  static void SetUpTestSuite() { certificates_ = new ReadmeCertificates(); }
  static void TearDownTestSuite() {
    delete certificates_;
    certificates_ = nullptr;
  }
  static ReadmeCertificates* certificates_;
};
ReadmeCertificates* BenchToolTlsUsageTest::certificates_ = nullptr;

TEST_P(BenchToolTlsUsageTest, ExitsBeforeAnyCall) {
  // Without the files, the tool could fail over a missing path instead of the mistake under test.
  ASSERT_TRUE(certificates_->made());
  // Port 1 on loopback: a call that were made would fail, never hang.
  std::vector<std::string> args = {"--server", "127.0.0.1", "--port", "1", "--calls", "1"};
  // The parameters are built before SetUpTestSuite makes the files, so they hold placeholders that
  // become paths here: "--tls-cert", "CERT" turns into "--tls-cert" and the path of client.crt.
  for (const std::string& arg : GetParam().args) {
    if (arg == "CA") {
      args.push_back(certificates_->path("ca.crt"));
    } else if (arg == "CERT") {
      args.push_back(certificates_->path("client.crt"));
    } else if (arg == "KEY") {
      args.push_back(certificates_->path("client.key"));
    } else if (arg == "OTHERKEY") {
      // The server's key does not belong to client.crt, which is the mismatch wanted.
      args.push_back(certificates_->path("server.key"));
    } else {
      args.push_back(arg);
    }
  }
  const ProcessResult run = RunBench(args);
  EXPECT_EQ(run.exit_code, GetParam().exit_code) << run.out << run.err;
  EXPECT_NE(run.err.find(GetParam().text), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, BenchToolTlsUsageTest,
    ::testing::Values(
        TlsUsageCase{"CaWithoutTls", {"--tls-ca", "CA"}, 2, "--tls-ca requires --tls"},
        TlsUsageCase{"NameWithoutTls", {"--tls-server-name", "x"}, 2, "requires --tls"},
        TlsUsageCase{"CertificateWithoutKey",
                     {"--tls", "--tls-cert", "CERT"},
                     2,
                     "--tls-cert requires --tls-key"},
        TlsUsageCase{"CaNotPem", {"--tls", "--tls-ca", ZV_SOURCE_DIR "/README.md"}, 3, "--tls-ca"},
        TlsUsageCase{"KeyOfAnotherCertificate",
                     {"--tls", "--tls-cert", "CERT", "--tls-key", "OTHERKEY"},
                     3,
                     "--tls-key"}),
    [](const ::testing::TestParamInfo<TlsUsageCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zorvanetic::testing
