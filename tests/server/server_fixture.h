#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/message_box_recorder.h"
#include "support/raw_socket.h"
#include "support/worked_messages.h"
#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/platform/timer.h"
#include "zorvanetic/server/rpc_server_mu.h"

namespace zorvanetic::testing {

inline constexpr std::string_view kCrLf = "\r\n";

// The worked request: every line as a client would send it, CR LF after each.
inline std::string WorkedRequest() { return kWorkedRequest; }

// This machine's host name, as the answer names the server.
inline std::string HostName() {
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

// A small request naming one parameter, for tests that only need some request.
inline std::string SimpleRequest(std::string_view function, std::string_view name,
                                 std::string_view value) {
  std::string text = "ZorvanetVersion:1.0\r\nClientAddress:127.0.0.1\r\nClientPort:1\r\n";
  text += "ClientHostName:raw\r\nClientApplicationName:Test\r\nServerAddress:127.0.0.1\r\n";
  text += "ServerListeningPort:0\r\nServerApplicationName:App\r\n";
  text += "ServerFunctionName:" + std::string(function) + "\r\n";
  text += "ParameterName(1):" + std::string(name) + "\r\n";
  text += "ParameterValue(1):" + std::string(value) + "\r\n";
  text += "EOMflag:Yes\r\n";
  return text;
}

// A server listening on a system-chosen port, one message box recorder, and
// bounded ways to drive the loop while raw peers talk to it.
class ServerTest : public ::testing::Test {
 protected:
  explicit ServerTest(int32_t slot_ceiling = RpcServerMU::kMaxSlots)
      : server_(std::make_unique<RpcServerMU>(loop_, slot_ceiling)) {}

  void SetUp() override {
    server_->SetServerListeningPort(0);
    server_->WaitRequest();
    port_ = static_cast<uint16_t>(server_->BoundPort());
    ASSERT_NE(port_, 0);
  }

  RpcServerMU& server() { return *server_; }

  // Runs the loop until `done` holds or `timeout` has passed; returns `done()`.
  bool PumpUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    if (done()) return true;
    bool expired = false;
    platform::Timer deadline(loop_);
    deadline.Tick.Add([&expired] { expired = true; });
    deadline.SetInterval(static_cast<int32_t>(timeout.count()));
    deadline.SetEnabled(true);
    // A short ticker keeps the loop waking so conditions fed from other threads are seen.
    platform::Timer ticker(loop_);
    ticker.Tick.Add([] {});
    ticker.SetInterval(2);
    ticker.SetEnabled(true);
    loop_.WaitUntil([&] { return expired || done(); });
    return done();
  }

  void PumpFor(std::chrono::milliseconds duration) {
    PumpUntil([] { return false; }, duration);
  }

  // Runs `peer` (blocking raw-socket work) on a thread while the loop runs here.
  void RunPeer(const std::function<void()>& peer,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(15000)) {
    std::atomic<bool> finished{false};
    std::thread thread([&] {
      peer();
      finished = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return finished.load(); }, timeout)) << "peer did not finish";
    thread.join();
  }

  // Reads from `connection` while the loop runs, until `marker` has come.
  std::string ReceiveUntil(RawConnection& connection, std::string_view marker,
                           std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    std::string received;
    PumpUntil(
        [&] {
          received += connection.ReceiveSome(std::chrono::milliseconds(1));
          return received.find(marker) != std::string::npos;
        },
        timeout);
    return received;
  }

  // The ReceivedStream of slot `index`, or "" while it holds no record.
  std::string HeldStream(int16_t index) {
    try {
      return server_->ReceivedStream(index);
    } catch (const Error&) {
      return "";
    }
  }

  RawConnection Connect(const std::string& host = "127.0.0.1") {
    RawConnection connection;
    EXPECT_TRUE(connection.Connect(host, port_));
    return connection;
  }

  // Records every FunctionRequested; optionally answers with `answer`.
  void RecordRequests(std::function<void(int16_t)> answer = nullptr) {
    server_->FunctionRequested.Add([this, answer](int16_t& id) {
      requests_.push_back(id);
      streams_.push_back(server_->ReceivedStream(id));
      if (answer) answer(id);
    });
  }

  // Sends a request on `client` and waits until it has been announced; returns its RequestID.
  int16_t Announce(RawConnection& client, std::string_view function) {
    const size_t before = requests_.size();
    EXPECT_TRUE(client.Send(SimpleRequest(function, "P", function)));
    EXPECT_TRUE(PumpUntil([&] { return requests_.size() == before + 1; }));
    return requests_.size() == before + 1 ? requests_.back() : 0;
  }

  // A host that answers every request at once with "OK" and its parameters echoed.
  void AnswerAtOnce() {
    RecordRequests([this](int16_t id) {
      server_->SetFunctionReturnMessage(id, "OK");
      server_->ReturnFunction(id);
    });
  }

  platform::EventLoop loop_;
  MessageBoxRecorder boxes_;
  std::unique_ptr<RpcServerMU> server_;
  uint16_t port_ = 0;
  std::vector<int16_t> requests_;
  std::vector<std::string> streams_;
};

}  // namespace zorvanetic::testing
