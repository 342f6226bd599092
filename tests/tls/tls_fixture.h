#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/test_certificates.h"
#include "zorvanetic/client/rpc_client_su.h"
#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/platform/timer.h"
#include "zorvanetic/server/rpc_server_mu.h"

namespace zorvanetic::testing {

// A server and a client on one loop, with the certificates made for the tests. The
// server answers every call with the "Item" it was sent, echoed as "Echo", and the
// subject of the client's certificate as "Subject".
class TlsFixture : public ::testing::Test {
 protected:
  TlsFixture() : certs(SharedTestCertificates()) {
    server.FunctionRequested.Add([this](int16_t& id) {
      const std::string item = server.GetParameterValue(id, "Item");
      const std::string subject = server.ClientCertificateSubject(id);
      server.ClearParameters(id);
      server.SetParameterValue(id, "Echo", Variant(item));
      server.SetParameterValue(id, "Subject", Variant(subject));
      server.SetFunctionReturnMessage(id, "OK");
      server.ReturnFunction(id);
    });
  }

  // The server's certificate of the trusted authority, no client certificate asked for.
  TlsServerOptions ServerOptions() const { return {certs.server_cert, certs.server_key, ""}; }
  TlsClientOptions ClientOptions() const { return {certs.ca, "", "", "", false}; }

  void Listen(const TlsServerOptions& options) {
    server.SetTls(options);
    server.WaitRequest();
  }

  // One call from `client` to the server (or to `port`); true when answered.
  bool Call(RpcClientSU& caller, const std::string& item = "A-100", int32_t port = 0,
            int32_t ticks = 5) {
    caller.SetServerAddress("127.0.0.1");
    caller.SetServerListeningPort(port != 0 ? port : server.BoundPort());
    caller.SetAnswerTimeOut(ticks);
    caller.ClearParameters();
    caller.SetParameterValue("Item", Variant(item));
    return caller.CallFunction("GetPrice", "Stock");
  }

  // A call with a fresh client of `options`, which must be answered.
  void ExpectGoodCall(const TlsClientOptions& options) {
    RpcClientSU good(loop);
    good.SetTls(options);
    EXPECT_TRUE(Call(good, "B-200")) << good.FunctionReturnMessage();
    EXPECT_EQ(good.GetParameterValue("Echo"), "B-200");
  }

  // Runs the loop until the server has closed every connection (at most five seconds).
  int32_t OpenConnectionsAfterClose() {
    bool expired = false;
    platform::Timer deadline(loop);
    deadline.Tick.Add([&expired] { expired = true; });
    deadline.SetInterval(5000);
    deadline.SetEnabled(true);
    loop.WaitUntil([&] { return expired || server.OpenConnections() == 0; });
    return server.OpenConnections();
  }

  const TestCertificates& certs;
  platform::EventLoop loop;
  RpcServerMU server{loop};
  RpcClientSU client{loop};
};

}  // namespace zorvanetic::testing
