// Verify that the shipped TLS-ending HAProxy configuration, run by a real HAProxy with the
// README's certificates in front of two plain zorvanetic-serve processes, answers calls
// made with TLS that verify its certificate (zorvanetic-call --tls and another TLS client),
// spreads them over both servers, and answers no call made in plain text to its port.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e/haproxy_tls_front.h"
#include "e2e/readme_certificates.h"
#include "support/process.h"
#include "support/raw_socket.h"
#include "support/worked_messages.h"

namespace zorvanetic::testing {
namespace {

// The FunctionReturnMessage of an answer ("" when it has none or is not whole).
std::string ReturnMessage(const std::string& answer) {
  const std::string key = "\r\nFunctionReturnMessage:";
  const size_t at = answer.find(key);
  if (at == std::string::npos || answer.find("\r\nEOMflag:Yes\r\n") == std::string::npos) return "";
  const size_t start = at + key.size();
  return answer.substr(start, answer.find("\r\n", start) - start);
}

class HaproxyTlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(HaproxyTlsFront::kHaproxy, X_OK) != 0) GTEST_SKIP() << "haproxy is not installed";
    ASSERT_TRUE(certificates_.made());
    std::ofstream(certificates_.path("request")) << kWorkedRequest;
    ASSERT_TRUE(front_.Start(certificates_));
    port_ = front_.port();
  }

  // One call through HAProxy by a TLS client of Python's (OpenSSL underneath) that checks
  // the certificate against `ca` for 127.0.0.1, sends the worked request and prints the
  // answer once its end line has come.
  ProcessResult TlsCall(const std::string& ca) {
    static constexpr const char* kClient = R"(
import socket, ssl, sys
context = ssl.create_default_context(cafile=sys.argv[1])
with socket.create_connection(("127.0.0.1", int(sys.argv[2])), timeout=10) as raw:
    with context.wrap_socket(raw, server_hostname="127.0.0.1") as tls:
        tls.sendall(open(sys.argv[3], "rb").read())
        answer = b""
        while b"\r\nEOMflag:Yes\r\n" not in answer:
            piece = tls.recv(65536)
            if not piece:
                break
            answer += piece
        sys.stdout.write(answer.decode())
)";
    return RunProcess("/usr/bin/python3",
                      {"-c", kClient, ca, std::to_string(port_), certificates_.path("request")});
  }

  ReadmeCertificates certificates_;
  HaproxyTlsFront front_;
  uint16_t port_ = 0;
};

TEST_F(HaproxyTlsTest, AnswersVerifiedTlsCallsOnBothServers) {
  std::map<std::string, int> answered;
  for (int i = 0; i < 20; ++i) {
    const ProcessResult call = TlsCall(certificates_.path("ca.crt"));
    ++answered[ReturnMessage(call.out)];
    if (ReturnMessage(call.out).empty()) ADD_FAILURE() << call.out << call.err;
  }
  EXPECT_EQ(answered[""], 0);
  EXPECT_GT(answered["s1"], 0);
  EXPECT_GT(answered["s2"], 0);
}

// zorvanetic-call --tls through HAProxy, verified against the README's CA: every call is
// answered by one of the plain servers.
TEST_F(HaproxyTlsTest, ZorvaneticCallWithTlsIsAnswered) {
  std::map<std::string, int> answered;
  for (int i = 0; i < 6; ++i) {
    const ProcessResult call = RunProcess(
        ToolPath("zorvanetic-call"),
        {"--server", "127.0.0.1", "--port", std::to_string(port_), "--tls", "--tls-ca",
         certificates_.path("ca.crt"), "--app", "Stock", "--function", "GetPrice", "Item=A-100"});
    EXPECT_EQ(call.exit_code, 0) << call.out << call.err;
    EXPECT_NE(call.out.find("Item=A-100\n"), std::string::npos) << call.out;
    const std::string key = "FunctionReturnMessage: ";
    if (call.out.rfind(key, 0) == 0) {
      ++answered[call.out.substr(key.size(), call.out.find('\n') - key.size())];
    }
  }
  EXPECT_EQ(answered["s1"] + answered["s2"], 6);
}

TEST_F(HaproxyTlsTest, ZorvaneticCallWithAnotherCaFailsWithTheReason) {
  ReadmeCertificates others;
  ASSERT_TRUE(others.made());
  const ProcessResult call = RunProcess(
      ToolPath("zorvanetic-call"), {"--server", "127.0.0.1", "--port", std::to_string(port_),
                                    "--tls", "--tls-ca", others.path("ca.crt"), "--function", "F"});
  EXPECT_EQ(call.exit_code, 3) << call.out << call.err;
  EXPECT_NE(call.err.find("S40017"), std::string::npos) << call.err;
}

TEST_F(HaproxyTlsTest, ACallThatCannotVerifyTheCertificateIsNotAnswered) {
  ReadmeCertificates others;  // another CA, which did not sign HAProxy's certificate
  ASSERT_TRUE(others.made());
  const ProcessResult call = TlsCall(others.path("ca.crt"));
  EXPECT_NE(call.exit_code, 0);
  EXPECT_EQ(ReturnMessage(call.out), "") << call.out;
}

TEST_F(HaproxyTlsTest, APlainCallToTheTlsPortIsNotAnswered) {
  RawConnection plain;
  ASSERT_TRUE(plain.Connect("127.0.0.1", port_));
  ASSERT_TRUE(plain.Send(kWorkedRequest));
  const std::string reply = plain.ReceiveAll(5000ms);
  EXPECT_EQ(reply.find("ZorvanetVersion"), std::string::npos) << reply;
  EXPECT_TRUE(plain.WaitPeerClosed(100ms));
  // The servers behind it still answer calls made with TLS.
  EXPECT_NE(ReturnMessage(TlsCall(certificates_.path("ca.crt")).out), "");
}

}  // namespace
}  // namespace zorvanetic::testing
