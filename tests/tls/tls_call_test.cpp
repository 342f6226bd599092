// Verify that a TLS call is answered over a verified connection, resumes the session of
// the call before it, and reports the client certificate's subject to the host.
#include <gtest/gtest.h>

#include "tls/tls_fixture.h"

namespace zorvanetic::testing {
namespace {

using TlsCallTest = TlsFixture;

TEST_F(TlsCallTest, VerifiedCallIsAnswered) {
  Listen(ServerOptions());
  client.SetTls(ClientOptions());
  ASSERT_TRUE(Call(client)) << client.FunctionReturnMessage();
  EXPECT_EQ(client.FunctionReturnMessage(), "OK");
  EXPECT_EQ(client.GetParameterValue("Echo"), "A-100");
  EXPECT_EQ(client.GetParameterValue("Subject"), "");  // no client certificate asked for
}

TEST_F(TlsCallTest, DnsNameIsVerifiedAgainstTheCertificate) {
  Listen(ServerOptions());
  TlsClientOptions options = ClientOptions();
  options.server_name = "localhost";
  client.SetTls(options);
  EXPECT_TRUE(Call(client)) << client.FunctionReturnMessage();
}

TEST_F(TlsCallTest, SecondCallResumesTheSession) {
  Listen(ServerOptions());
  client.SetTls(ClientOptions());
  ASSERT_TRUE(Call(client, "first")) << client.FunctionReturnMessage();
  EXPECT_FALSE(client.TlsSessionReused());
  ASSERT_TRUE(Call(client, "second")) << client.FunctionReturnMessage();
  EXPECT_TRUE(client.TlsSessionReused());
  EXPECT_EQ(client.GetParameterValue("Echo"), "second");
  ASSERT_TRUE(Call(client, "third")) << client.FunctionReturnMessage();
  EXPECT_TRUE(client.TlsSessionReused());
}

TEST_F(TlsCallTest, ClientCertificateSubjectReachesTheHost) {
  TlsServerOptions options = ServerOptions();
  options.client_ca_file = certs.ca;
  Listen(options);
  TlsClientOptions mine = ClientOptions();
  mine.certificate_file = certs.client_cert;
  mine.key_file = certs.client_key;
  client.SetTls(mine);
  ASSERT_TRUE(Call(client)) << client.FunctionReturnMessage();
  EXPECT_EQ(client.GetParameterValue("Subject"), TestCertificates::kClientSubject);
  // A resumed session still names the client.
  ASSERT_TRUE(Call(client)) << client.FunctionReturnMessage();
  EXPECT_TRUE(client.TlsSessionReused());
  EXPECT_EQ(client.GetParameterValue("Subject"), TestCertificates::kClientSubject);
}

// Megabytes each way fill the socket buffers: writes wait for room through the session.
TEST_F(TlsCallTest, LargeValuesCrossBothWays) {
  Listen(ServerOptions());
  client.SetTls(ClientOptions());
  std::string value(24 << 20, 'x');
  for (size_t i = 0; i < value.size(); i += 4099) value[i] = static_cast<char>('a' + i % 26);
  ASSERT_TRUE(Call(client, value)) << client.FunctionReturnMessage();
  EXPECT_EQ(client.GetParameterValue("Echo"), value);
  ASSERT_TRUE(Call(client, value)) << client.FunctionReturnMessage();
  EXPECT_TRUE(client.TlsSessionReused());
  EXPECT_EQ(client.GetParameterValue("Echo"), value);
}

TEST_F(TlsCallTest, UnverifiedOptionAcceptsAnUnknownAuthority) {
  Listen({certs.other_cert, certs.other_key, ""});
  TlsClientOptions options = ClientOptions();
  options.insecure_skip_verify = true;
  client.SetTls(options);
  EXPECT_TRUE(Call(client)) << client.FunctionReturnMessage();
}

TEST_F(TlsCallTest, ClearTlsMakesTheNextCallPlain) {
  server.WaitRequest();  // a plain server
  client.SetTls(ClientOptions());
  EXPECT_TRUE(client.TlsEnabled());
  client.ClearTls();
  EXPECT_FALSE(client.TlsEnabled());
  EXPECT_TRUE(Call(client)) << client.FunctionReturnMessage();
  EXPECT_FALSE(client.TlsSessionReused());
}

}  // namespace
}  // namespace zorvanetic::testing
