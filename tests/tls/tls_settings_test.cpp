// Verify that TLS options that cannot be used are refused when set, with 40022 naming
// the file, and leave the control as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/test_certificates.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/client/rpc_client_su.h"
#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/server/rpc_server_mu.h"

namespace zorvanetic::testing {
namespace {

struct SettingsCase {
  const char* name;
  std::function<void(platform::EventLoop&, const TestCertificates&)> set;
  const char* named;  // a part of the description: the file or the reason
};

class TlsSettingsTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(TlsSettingsTest, RefusedWith40022) {
  platform::EventLoop loop;
  const TestCertificates& certs = SharedTestCertificates();
  try {
    GetParam().set(loop, certs);
    FAIL() << "accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), static_cast<int32_t>(ErrorCode::kTlsSettingsRefused));
    EXPECT_NE(e.Description().find(GetParam().named), std::string::npos) << e.Description();
  }
}

void ClientWith(platform::EventLoop& loop, const TlsClientOptions& options) {
  RpcClientSU client(loop);
  try {
    client.SetTls(options);
  } catch (const Error&) {
    EXPECT_FALSE(client.TlsEnabled());
    throw;
  }
}

void ServerWith(platform::EventLoop& loop, const TlsServerOptions& options) {
  RpcServerMU server(loop);
  try {
    server.SetTls(options);
  } catch (const Error&) {
    EXPECT_FALSE(server.TlsEnabled());
    throw;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Options, TlsSettingsTest,
    ::testing::Values(
        SettingsCase{"ClientMissingAuthority",
                     [](platform::EventLoop& l, const TestCertificates&) {
                       ClientWith(l, {"/nonexistent/ca.pem", "", "", "", false});
                     },
                     "/nonexistent/ca.pem"},
        SettingsCase{"ClientCertificateWithoutKey",
                     [](platform::EventLoop& l, const TestCertificates& c) {
                       ClientWith(l, {c.ca, "", c.client_cert, "", false});
                     },
                     "key"},
        SettingsCase{"ClientKeyOfAnotherCertificate",
                     [](platform::EventLoop& l, const TestCertificates& c) {
                       ClientWith(l, {c.ca, "", c.client_cert, c.server_key, false});
                     },
                     "does not match"},
        SettingsCase{"ClientAuthorityNotPem",
                     [](platform::EventLoop& l, const TestCertificates&) {
                       ClientWith(l, {ZV_SOURCE_DIR "/README.md", "", "", "", false});
                     },
                     "README.md"},
        SettingsCase{"ServerMissingCertificate",
                     [](platform::EventLoop& l, const TestCertificates& c) {
                       ServerWith(l, {"/nonexistent/server.pem", c.server_key, ""});
                     },
                     "/nonexistent/server.pem"},
        SettingsCase{"ServerMissingKey",
                     [](platform::EventLoop& l, const TestCertificates& c) {
                       ServerWith(l, {c.server_cert, "", ""});
                     },
                     "key"},
        SettingsCase{"ServerKeyOfAnotherCertificate",
                     [](platform::EventLoop& l, const TestCertificates& c) {
                       ServerWith(l, {c.server_cert, c.client_key, ""});
                     },
                     "does not match"},
        SettingsCase{"ServerMissingClientAuthority",
                     [](platform::EventLoop& l, const TestCertificates& c) {
                       ServerWith(l, {c.server_cert, c.server_key, "/nonexistent/clients.pem"});
                     },
                     "/nonexistent/clients.pem"}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace zorvanetic::testing
