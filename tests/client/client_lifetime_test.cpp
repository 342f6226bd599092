// Verify that a host handler may destroy the client control once its call has returned.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "scripted_peer.h"
#include "support/message_box_recorder.h"
#include "zorvanetic/client/rpc_client_su.h"
#include "zorvanetic/platform/message_box.h"

namespace zorvanetic {
namespace {

using testing::AnswerText;
using testing::AwaitFlag;
using testing::kEnd;
using testing::MessageBoxRecorder;
using testing::RawConnection;
using testing::ScriptedPeer;

constexpr double kTimeScale = 0.05;  // a tick lasts 50 ms

struct LastEventCase {
  const char* name;
  bool answered;  // the peer answers (FunctionReturned) or stays silent (TimeOut)
};

// After a noWait call the control's last event comes from the loop; a host that drops
// the control in that handler must not have the control touch its freed state.
TEST(ClientLifetime, HandlerOfTheLastEventMayDestroyTheControl) {
  const LastEventCase cases[] = {{"FunctionReturned", true}, {"TimeOut", false}};
  for (const LastEventCase& c : cases) {
    SCOPED_TRACE(c.name);
    MessageBoxRecorder boxes;
    platform::EventLoop loop;
    loop.SetTimeScale(kTimeScale);
    auto client = std::make_unique<RpcClientSU>(loop);
    std::atomic<bool> call_returned{false};
    ScriptedPeer peer([&](RawConnection& conn) {
      conn.ReceiveUntil(kEnd);
      AwaitFlag(call_returned);
      if (c.answered) conn.Send(AnswerText("OK", ""));
      conn.WaitPeerClosed();
    });
    client->SetServerAddress("127.0.0.1");
    client->SetServerListeningPort(peer.port());
    client->SetAnswerTimeOut(c.answered ? 100 : 2);
    bool destroyed = false;
    auto drop = [&] {
      client.reset();
      destroyed = true;
    };
    (c.answered ? client->FunctionReturned : client->TimeOut).Add(drop);

    ASSERT_TRUE(client->CallFunction(std::nullopt, std::nullopt, true));
    call_returned = true;
    loop.WaitUntil([&] { return destroyed; });
    peer.Join();

    EXPECT_EQ(client, nullptr);
    EXPECT_TRUE(boxes.boxes().empty());
  }
}

struct DuringReceptionCase {
  const char* name;
  bool posted;  // destroyed by host work that runs in the close wait, or in the box itself
};

// The parser's box is modal: while it is shown the host's events go on, and one of them
// may destroy the control, in the box or in the close wait that follows it.
TEST(ClientLifetime, HostEventDuringTheAnswerHandlingMayDestroyTheControl) {
  const DuringReceptionCase cases[] = {{"in the parser's box", false}, {"in the close wait", true}};
  for (const DuringReceptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform::EventLoop loop;
    loop.SetTimeScale(kTimeScale);
    auto client = std::make_unique<RpcClientSU>(loop);
    bool destroyed = false;
    auto drop = [&] {
      client.reset();
      destroyed = true;
    };
    platform::MessageBoxHandler previous =
        platform::SetMessageBoxHandler([&](std::string_view, std::string_view) {
          if (c.posted) {
            loop.Post(drop);
          } else {
            drop();
          }
        });
    std::atomic<bool> call_returned{false};
    ScriptedPeer peer([&](RawConnection& conn) {
      conn.ReceiveUntil(kEnd);
      AwaitFlag(call_returned);
      std::string answer = AnswerText("OK", "");
      answer.replace(answer.find("ClientPort:1055"), 15, "ClientPort:abc");
      conn.Send(answer);
      conn.WaitPeerClosed();
    });
    client->SetServerAddress("127.0.0.1");
    client->SetServerListeningPort(peer.port());
    client->SetAnswerTimeOut(100);

    ASSERT_TRUE(client->CallFunction(std::nullopt, std::nullopt, true));
    call_returned = true;
    loop.WaitUntil([&] { return destroyed; });
    peer.Join();
    platform::SetMessageBoxHandler(std::move(previous));

    EXPECT_EQ(client, nullptr);
  }
}

}  // namespace
}  // namespace zorvanetic
