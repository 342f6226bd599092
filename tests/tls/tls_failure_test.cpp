// Verify that a call whose TLS handshake fails ends at once with the reason's own "S"
// message, and that the server goes on serving the next good call.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "support/raw_socket.h"
#include "tls/tls_fixture.h"
#include "zorvanetic/automation/error.h"

namespace zorvanetic::testing {
namespace {

std::string Message(ErrorCode code) {
  return "S" + std::to_string(static_cast<int32_t>(code)) + " - " +
         std::string(DescribeError(code));
}

struct FailureCase {
  const char* name;
  std::function<void(const TestCertificates&, TlsServerOptions&)> server;
  std::function<void(const TestCertificates&, TlsClientOptions&)> client;
  ErrorCode expected;
};

class TlsFailureTest : public TlsFixture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(TlsFailureTest, CallFailsWithItsReasonAndTheServerServesOn) {
  const FailureCase& c = GetParam();
  TlsServerOptions server_options = ServerOptions();
  c.server(certs, server_options);
  Listen(server_options);
  TlsClientOptions client_options = ClientOptions();
  c.client(certs, client_options);
  client.SetTls(client_options);
  EXPECT_FALSE(Call(client));
  EXPECT_EQ(client.FunctionReturnMessage(), Message(c.expected));

  TlsClientOptions good = ClientOptions();
  if (!server_options.client_ca_file.empty()) {
    good.certificate_file = certs.client_cert;
    good.key_file = certs.client_key;
  }
  if (server_options.certificate_file == certs.server_cert) {
    ExpectGoodCall(good);
  } else {
    good.ca_file = server_options.certificate_file == certs.other_cert ? certs.other_ca : certs.ca;
    good.insecure_skip_verify = server_options.certificate_file == certs.expired_cert;
    ExpectGoodCall(good);
  }
  EXPECT_EQ(server.GetCounters().tls_failures, 1u);
  EXPECT_EQ(OpenConnectionsAfterClose(), 0);
}

void Nothing(const TestCertificates&, TlsServerOptions&) {}
void NoChange(const TestCertificates&, TlsClientOptions&) {}

INSTANTIATE_TEST_SUITE_P(
    Reasons, TlsFailureTest,
    ::testing::Values(
        FailureCase{"UnknownAuthority",
                    [](const TestCertificates& c, TlsServerOptions& o) {
                      o.certificate_file = c.other_cert;
                      o.key_file = c.other_key;
                    },
                    NoChange, ErrorCode::kTlsUnknownAuthority},
        FailureCase{
            "NameMismatch", Nothing,
            [](const TestCertificates&, TlsClientOptions& o) { o.server_name = "wrong.test"; },
            ErrorCode::kTlsNameMismatch},
        FailureCase{
            "AddressMismatch", Nothing,
            [](const TestCertificates&, TlsClientOptions& o) { o.server_name = "127.0.0.2"; },
            ErrorCode::kTlsNameMismatch},
        FailureCase{"Expired",
                    [](const TestCertificates& c, TlsServerOptions& o) {
                      o.certificate_file = c.expired_cert;
                      o.key_file = c.expired_key;
                    },
                    NoChange, ErrorCode::kTlsCertificateExpired},
        FailureCase{"MissingClientCertificate",
                    [](const TestCertificates& c, TlsServerOptions& o) { o.client_ca_file = c.ca; },
                    NoChange, ErrorCode::kTlsNoCertificate},
        FailureCase{"UntrustedClientCertificate",
                    [](const TestCertificates& c, TlsServerOptions& o) { o.client_ca_file = c.ca; },
                    [](const TestCertificates& c, TlsClientOptions& o) {
                      o.certificate_file = c.other_client_cert;
                      o.key_file = c.other_client_key;
                    },
                    ErrorCode::kTlsUnknownAuthority}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

using TlsPeerMismatchTest = TlsFixture;

// A peer that answers the client's hello with plain text.
TEST_F(TlsPeerMismatchTest, PlainTextPeerIsReportedAsNotTls) {
  RawListener peer;
  std::thread speaker([&peer] {
    RawConnection connection = peer.Accept();
    connection.ReceiveSome(2000ms);
    connection.Send("OK plain text\r\n\r\n");
    connection.WaitPeerClosed(3000ms);
  });
  client.SetTls(ClientOptions());
  EXPECT_FALSE(Call(client, "x", peer.port()));
  speaker.join();
  EXPECT_EQ(client.FunctionReturnMessage(), Message(ErrorCode::kTlsNotTls));
}

// A plain server never answers a hello: the handshake's wait counts within AnswerTimeOut.
TEST_F(TlsPeerMismatchTest, TlsToAPlainPortTimesOutConnecting) {
  server.WaitRequest();
  client.SetTls(ClientOptions());
  EXPECT_FALSE(Call(client, "x", 0, 2));
  EXPECT_EQ(client.FunctionReturnMessage(), "I999 - Time out while connecting");
  RpcClientSU plain(loop);
  EXPECT_TRUE(Call(plain)) << plain.FunctionReturnMessage();
}

TEST_F(TlsPeerMismatchTest, PlainTextToATlsPortIsClosedAndCounted) {
  Listen(ServerOptions());
  RpcClientSU plain(loop);
  EXPECT_FALSE(Call(plain, "x", 0, 2));
  ExpectGoodCall(ClientOptions());
  EXPECT_EQ(server.GetCounters().tls_failures, 1u);
  EXPECT_EQ(server.GetCounters().requests_announced, 1u);  // the good call only
}

// A raw peer's plain request to the TLS port is closed without an answer.
TEST_F(TlsPeerMismatchTest, RawPlainRequestGetsNoAnswer) {
  Listen(ServerOptions());
  std::string seen = "unset";
  std::thread speaker([&seen, port = server.BoundPort()] {
    RawConnection connection;
    if (!connection.Connect("127.0.0.1", static_cast<uint16_t>(port))) return;
    connection.Send("GET / HTTP/1.0\r\n\r\n");
    seen = connection.ReceiveAll(3000ms);
  });
  platform::EventLoop& l = loop;
  std::atomic<bool> done{false};
  std::thread waker([&] {
    speaker.join();
    done = true;
    l.Post([] {});
  });
  loop.WaitUntil([&] { return done.load(); });
  waker.join();
  EXPECT_EQ(seen.find("OK"), std::string::npos);
  EXPECT_EQ(server.GetCounters().tls_failures, 1u);
  ExpectGoodCall(ClientOptions());
}

}  // namespace
}  // namespace zorvanetic::testing
