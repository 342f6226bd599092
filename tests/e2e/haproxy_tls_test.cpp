// Verify that the shipped TLS-ending HAProxy configuration, run by a real HAProxy with the
// README's certificates in front of two plain zorvanetic-serve processes, answers calls
// made with TLS that verify its certificate, spreads them over both servers, and answers
// no call made in plain text to its port.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/readme_certificates.h"
#include "e2e/serve_process.h"
#include "support/process.h"
#include "support/raw_socket.h"
#include "support/worked_messages.h"

namespace zorvanetic::testing {
namespace {

constexpr const char* kHaproxy = "/usr/sbin/haproxy";

// The status of each server in HAProxy's "show stat" on its stats socket.
std::map<std::string, std::string> ServerStatus(const std::string& socket_path) {
  std::map<std::string, std::string> status;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  std::string text;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::write(fd, "show stat\n", 10) == 10) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  }
  ::close(fd);
  std::istringstream lines(text);
  std::string line;
  size_t status_column = 0;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    if (line.rfind("# ", 0) == 0) {
      for (size_t i = 0; i < fields.size(); ++i)
        status_column = fields[i] == "status" ? i : status_column;
      continue;
    }
    if (fields.size() > status_column && fields[0] == "zorvanetic_servers") {
      status[fields[1]] = fields[status_column];
    }
  }
  return status;
}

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
    if (::access(kHaproxy, X_OK) != 0) GTEST_SKIP() << "haproxy is not installed";
    ASSERT_TRUE(certificates_.made());
    // HAProxy takes the certificate and its key from one file, as the README says.
    {
      std::ofstream pem(certificates_.path("server.pem"));
      for (const char* part : {"server.crt", "server.key"}) {
        std::ifstream in(certificates_.path(part));
        pem << in.rdbuf();
      }
    }
    std::ofstream(certificates_.path("request")) << kWorkedRequest;
    for (int i = 0; i < 2; ++i) {
      servers_.push_back(std::make_unique<ServeProcess>(
          std::vector<std::string>{"--message", std::string("s").append(std::to_string(i + 1))}));
    }
    stats_ = ::testing::TempDir() + "haproxy-tls-" + std::to_string(::getpid()) + ".sock";
    port_ = UnusedPort();
    ::setenv("ZORVANETIC_BIND", ("127.0.0.1:" + std::to_string(port_)).c_str(), 1);
    ::setenv("ZORVANETIC_TLS_CERT", certificates_.path("server.pem").c_str(), 1);
    ::setenv("ZORVANETIC_STATS", stats_.c_str(), 1);
    ::setenv("ZORVANETIC_CHECK_INTERVAL", "200ms", 1);
    for (int i = 0; i < 2; ++i) {
      ::setenv(("ZORVANETIC_SERVER" + std::to_string(i + 1)).c_str(),
               ("127.0.0.1:" + servers_[i]->port_text()).c_str(), 1);
    }
    haproxy_ = std::make_unique<BackgroundProcess>(
        kHaproxy,
        std::vector<std::string>{"-db", "-f", ZV_SOURCE_DIR "/deploy/haproxy/haproxy-tls.cfg"});
    ASSERT_TRUE(PollUntil([this] {
      auto status = ServerStatus(stats_);
      return status["s1"] == "UP" && status["s2"] == "UP";
    })) << "HAProxy did not see both servers up";
  }

  void TearDown() override {
    if (haproxy_) haproxy_->Stop(SIGTERM);
    ::unlink(stats_.c_str());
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
  std::vector<std::unique_ptr<ServeProcess>> servers_;
  std::unique_ptr<BackgroundProcess> haproxy_;
  std::string stats_;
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
