// Verify what a host that binds late relies on: every control answers HostLoop, through which a
// host with only the entry points and the dispatch interfaces runs the loop; a failing sink is
// reported while the others still get the event, with no reference leaked; a sink unadvised
// during a raise is not called in it; and a sink may release a control during a blocking call.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/message_box_recorder.h"
#include "support/raw_socket.h"
#include "surface/library_host.h"
#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/platform/timer.h"
#include "zorvanetic/surface/interfaces/host_loop_interface.h"
#include "zorvanetic/surface/runtime/event_source.h"
#include "zorvanetic/surface/runtime/host_loop.h"
#include "zorvanetic/surface/runtime/ids.h"

namespace zorvanetic::testing {
namespace {

using surface::ids::kRpcClientSU;
using surface::ids::kRpcServerMU;

const std::string kRequest =
    "ZorvanetVersion:1.0\r\nClientPort:1\r\nServerFunctionName:F\r\n"
    "ParameterName(1):P\r\nParameterValue(1):V\r\nEOMflag:Yes\r\n";
constexpr std::string_view kEnd = "EOMflag:Yes\r\n";

// The references held on `sink` besides the test's own.
uint32_t ExtraReferences(RecordingSink* sink) {
  uint32_t count = sink->AddRef();
  sink->Release();
  return count - 2;
}

uint32_t Advise(Dispatch* control, Dispatch* sink) {
  Ref<surface::EventSource> source(surface::Query<surface::EventSource>(control));
  uint32_t cookie = 0;
  EXPECT_TRUE(source && source->Advise(sink, &cookie) == Status::kOk);
  return cookie;
}

void Unadvise(Dispatch* control, uint32_t cookie) {
  Ref<surface::EventSource> source(surface::Query<surface::EventSource>(control));
  EXPECT_EQ(source->Unadvise(cookie), Status::kOk);
}

// A raw client on a thread: sends one request and keeps the answer.
class RawCaller {
 public:
  explicit RawCaller(int32_t port) {
    thread_ = std::thread([this, port] {
      RawConnection connection;
      if (!connection.Connect("127.0.0.1", static_cast<uint16_t>(port))) return;
      connection.Send(kRequest);
      answer_ = connection.ReceiveUntil(kEnd, 10000ms);
    });
  }
  ~RawCaller() { Join(); }
  const std::string& Join() {
    if (thread_.joinable()) thread_.join();
    return answer_;
  }

 private:
  std::string answer_;
  std::thread thread_;
};

// The library's own HostLoop interface, queried from a control's dispatch interface.
Ref<Dispatch> HostLoopOf(Dispatch* control) {
  void* out = nullptr;
  if (surface::Failed(control->QueryInterface(surface::HostLoopInterface::kIid, &out))) return {};
  return Ref<Dispatch>(static_cast<Dispatch*>(static_cast<surface::HostLoopInterface*>(out)));
}

// Through the loaded library only: the server's sink answers and stops the loop that
// the host runs through HostLoop, which is all such a host has to run it with.
TEST(HostLoopInterface, HostWithOnlyTheDispatchSurfaceRunsTheLoop) {
  LibraryHost host;
  Ref<Dispatch> server = host.Create(kRpcServerMU);
  Ref<Dispatch> client = host.Create(kRpcClientSU);
  ASSERT_TRUE(server && client);
  Ref<Dispatch> loop = HostLoopOf(server.get());
  ASSERT_TRUE(loop);
  ASSERT_TRUE(HostLoopOf(client.get()));  // every control answers it
  for (const char* name : {"Run", "DoEvents", "Stop", "run"}) {
    int32_t dispid = 0;
    EXPECT_EQ(loop->GetIDsOfNames(name, &dispid), Status::kOk) << name;
  }
  const surface::InterfaceInfo* info = nullptr;
  ASSERT_EQ(loop->GetTypeInfo(&info), Status::kOk);
  EXPECT_EQ(info->name, "HostLoop");

  int32_t port = ListenOnUnusedPort(server.get());
  Ref<RecordingSink> sink = NewSink();
  Dispatch* server_dispatch = server.get();
  Dispatch* loop_dispatch = loop.get();
  sink->SetHandler([&](int32_t, std::span<Argument> args) {
    Variant index = *args[0].ref;
    EXPECT_EQ(
        CallByName(server_dispatch, "ReturnFunction", kMethod, {Argument::ByRef(&index)}).status,
        Status::kOk);
    EXPECT_EQ(CallByName(loop_dispatch, "Stop", kMethod).status, Status::kOk);
  });
  uint32_t cookie = Advise(server.get(), sink.get());

  RawCaller caller(port);
  EXPECT_EQ(CallByName(loop.get(), "Run", kMethod).status, Status::kOk);  // until the sink stops it
  EXPECT_EQ(sink->events().size(), 1u);
  EXPECT_TRUE(caller.Join().ends_with(kEnd));

  // One pass at a time also announces a request.
  RawCaller second(port);
  for (int pass = 0; pass < 2000 && sink->events().size() < 2; ++pass) {
    EXPECT_EQ(CallByName(loop.get(), "DoEvents", kMethod).status, Status::kOk);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(sink->events().size(), 2u);
  EXPECT_TRUE(second.Join().ends_with(kEnd));
  Unadvise(server.get(), cookie);
}

class EventSinks : public ::testing::Test {
 protected:
  void SetUp() override {
    surface::SetHostLoop(&loop_);
    void* factory = nullptr;
    ASSERT_EQ(DllGetClassObject(&kRpcServerMU, &surface::ClassFactory::kIid, &factory), 0);
    Ref<surface::ClassFactory> server_class(factory);
    void* server = nullptr;
    ASSERT_EQ(server_class->CreateInstance(Dispatch::kIid, &server), Status::kOk);
    server_ = Ref<Dispatch>(server);
    port_ = ListenOnUnusedPort(server_.get());
  }
  void TearDown() override {
    server_.reset();
    surface::SetHostLoop(nullptr);
  }

  // Sends one request and runs the loop until its FunctionRequested has been raised.
  void RaiseOnce(const std::function<bool()>& raised) {
    RawCaller caller(port_);
    platform::Timer ticker(loop_);
    ticker.Tick.Add([] {});
    ticker.SetInterval(2);
    ticker.SetEnabled(true);
    platform::Timer limit(loop_);
    bool expired = false;
    limit.Tick.Add([&] { expired = true; });
    limit.SetInterval(10000);
    limit.SetEnabled(true);
    loop_.WaitUntil([&] { return expired || raised(); });
    EXPECT_TRUE(raised());
    Variant index(int16_t{1});
    CallByName(server_.get(), "ReturnFunction", kMethod, {Argument::ByRef(&index)});
    caller.Join();
  }

  MessageBoxRecorder boxes_;
  platform::EventLoop loop_;
  Ref<Dispatch> server_;
  int32_t port_ = 0;
};

TEST_F(EventSinks, FailingSinkIsReportedAndTheOthersStillGetTheEvent) {
  Ref<RecordingSink> throwing = NewSink();
  throwing->SetHandler(
      [](int32_t, std::span<Argument>) { throw std::runtime_error("sink broke"); });
  Ref<RecordingSink> failing = NewSink();
  failing->FailWith(Status::kFailed, ErrorInfo{13, "Type mismatch", "Host"});
  Ref<RecordingSink> ignoring = NewSink();
  ignoring->FailWith(Status::kMemberNotFound);  // handles no such event: not a failure
  Ref<RecordingSink> last = NewSink();
  std::vector<uint32_t> cookies;
  for (RecordingSink* sink : {throwing.get(), failing.get(), ignoring.get(), last.get()}) {
    cookies.push_back(Advise(server_.get(), sink));
  }

  RaiseOnce([&] { return !last->events().empty(); });

  EXPECT_EQ(throwing->events().size(), 1u);
  EXPECT_EQ(failing->events().size(), 1u);
  EXPECT_EQ(last->events().size(), 1u);
  ASSERT_EQ(boxes_.boxes().size(), 2u);
  EXPECT_EQ(boxes_.boxes()[0].title, "FunctionRequested");
  EXPECT_EQ(boxes_.boxes()[0].text, "sink broke");
  EXPECT_EQ(boxes_.boxes()[1].title, "FunctionRequested");
  EXPECT_EQ(boxes_.boxes()[1].text, "Errore n.13: Type mismatch");
  for (uint32_t cookie : cookies) Unadvise(server_.get(), cookie);
  for (RecordingSink* sink : {throwing.get(), failing.get(), ignoring.get(), last.get()}) {
    EXPECT_EQ(ExtraReferences(sink), 0u);
  }
}

TEST_F(EventSinks, SinkUnadvisedDuringARaiseIsNotCalledLaterInIt) {
  Ref<RecordingSink> first = NewSink();
  Ref<RecordingSink> second = NewSink();
  Ref<RecordingSink> third = NewSink();
  uint32_t first_cookie = Advise(server_.get(), first.get());
  uint32_t second_cookie = Advise(server_.get(), second.get());
  uint32_t third_cookie = Advise(server_.get(), third.get());
  first->SetHandler([&](int32_t, std::span<Argument>) { Unadvise(server_.get(), second_cookie); });

  RaiseOnce([&] { return !third->events().empty(); });

  EXPECT_EQ(first->events().size(), 1u);
  EXPECT_TRUE(second->events().empty());
  EXPECT_EQ(ExtraReferences(second.get()), 0u);
  Unadvise(server_.get(), first_cookie);
  Unadvise(server_.get(), third_cookie);
  EXPECT_TRUE(boxes_.boxes().empty());
}

// A sink that releases the host's last reference to the client inside its event,
// during a blocking CallFunction made through the dispatch interface: the call comes
// back as a normal false, and nothing of the freed control is touched.
TEST(ControlLifetime, SinkMayReleaseTheClientDuringABlockingCall) {
  struct Case {
    const char* name;
    bool answered;
  };
  for (const Case& c : {Case{"in FunctionReturned", true}, Case{"in TimeOut", false}}) {
    SCOPED_TRACE(c.name);
    LibraryHost host;
    Ref<Dispatch> client = host.Create(kRpcClientSU);
    ASSERT_TRUE(client);
    RawListener listener;
    std::thread peer([&] {
      RawConnection connection = listener.Accept(10000ms);
      connection.ReceiveUntil(kEnd);
      if (c.answered) {
        connection.Send("ZorvanetVersion:1.0\r\nFunctionReturnMessage:OK\r\nEOMflag:Yes\r\n");
      }
      connection.WaitPeerClosed();
    });
    Ref<RecordingSink> sink = NewSink();
    sink->SetHandler([&](int32_t, std::span<Argument>) { client.reset(); });
    Advise(client.get(), sink.get());
    Dispatch* call = client.get();
    ASSERT_EQ(Put(call, "ServerAddress", Variant("127.0.0.1")), Status::kOk);
    ASSERT_EQ(Put(call, "ServerListeningPort", Variant(int32_t{listener.port()})), Status::kOk);
    ASSERT_EQ(Put(call, "AnswerTimeOut", Variant(int32_t{c.answered ? 10 : 0})), Status::kOk);
    CallResult result = CallByName(call, "CallFunction", kMethod);
    EXPECT_EQ(result.status, Status::kOk);
    EXPECT_EQ(result.value, Variant(false));
    EXPECT_FALSE(client);
    EXPECT_EQ(sink->events().size(), 1u);
    EXPECT_EQ(ExtraReferences(sink.get()), 0u);  // released with the control
    peer.join();
  }
}

}  // namespace
}  // namespace zorvanetic::testing
