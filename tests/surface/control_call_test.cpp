// Verify that an RpcClientSU and an RpcServerMU, made through the loaded library's class objects
// and driven only through their dispatch interfaces, complete a call on loopback with events
// reaching the host's sinks by dispatch id, and report time-outs and socket failures.
#include <gtest/gtest.h>

#include "support/raw_socket.h"
#include "surface/library_host.h"
#include "zorvanetic/surface/interfaces/rpc_client_su_interface.h"
#include "zorvanetic/surface/runtime/event_source.h"
#include "zorvanetic/surface/runtime/ids.h"

namespace zorvanetic::testing {
namespace {

using surface::ids::kRpcClientSU;
using surface::ids::kRpcServerMU;

// Advises `sink` on `control` for the test's lifetime.
class Advised {
 public:
  Advised(Dispatch* control, Dispatch* sink) {
    source_ = Ref<surface::EventSource>(surface::Query<surface::EventSource>(control));
    // An ASSERT does not compile in a constructor, so a missing interface is recorded here and the
    // later steps are skipped by the test on source_.
    EXPECT_TRUE(source_);
    if (source_) {
      EXPECT_EQ(source_->Advise(sink, &cookie_), Status::kOk);
    }
  }
  // Declare an Advised after its sink: locals are destroyed in reverse order, so the connection
  // then ends while the test still holds the sink.
  ~Advised() {
    if (source_) source_->Unadvise(cookie_);
  }

 private:
  Ref<surface::EventSource> source_;
  uint32_t cookie_ = 0;
};

class ControlCall : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = host_.Create(kRpcClientSU);
    server_ = host_.Create(kRpcServerMU);
    ASSERT_TRUE(client_ && server_);
  }

  int32_t Listen() { return ListenOnUnusedPort(server_.get()); }

  // Declared first and so destroyed last, after both controls that were created through it.
  LibraryHost host_;
  Ref<Dispatch> client_;
  Ref<Dispatch> server_;
};

TEST_F(ControlCall, CompleteCallWithEventsThroughSinks) {
  int32_t port = Listen();
  Ref<RecordingSink> server_sink = NewSink();
  Dispatch* server = server_.get();
  std::vector<int16_t> request_ids;
  // Plays the server application: it reads the parameter, sets the result and the return message,
  // and sends the answer with ReturnFunction. It runs while the client's call further down is
  // still waiting for that answer.
  server_sink->SetHandler([&](int32_t dispid, std::span<Argument> args) {
    ASSERT_EQ(dispid, 1);
    ASSERT_EQ(args.size(), 1u);
    ASSERT_NE(args[0].ref, nullptr);  // RequestID comes by reference
    // The id is copied because each server call below needs it as its index, and the original is
    // overwritten at the end.
    Variant index = *args[0].ref;
    request_ids.push_back(index.AsInt16());
    Variant name("a"), sum_name("sum"), sum(int32_t{42});
    CallResult a =
        Call(server, 0x60030010, kMethod, {Argument::ByRef(&index), Argument::ByRef(&name)});
    // Values come back as text: the client's number 20 is read here as "20", and the 42 set below
    // reaches the client as "42".
    EXPECT_EQ(a.value, Variant("20"));
    EXPECT_EQ(Call(server, 0x68030002, kGet, {Argument::ByRef(&index)}).value, Variant("Sum"));
    EXPECT_EQ(Call(server, 0x6003000F, kMethod,
                   {Argument::ByRef(&index), Argument::ByRef(&sum_name), Argument::ByRef(&sum)})
                  .status,
              Status::kOk);
    EXPECT_EQ(
        Call(server, 0x68030001, kPut, {Argument::ByRef(&index), Argument::ByValue(Variant("OK"))})
            .status,
        Status::kOk);
    EXPECT_EQ(CallByName(server, "ReturnFunction", kMethod, {Argument::ByRef(&index)}).status,
              Status::kOk);
    *args[0].ref = Variant(int16_t{999});  // a handler's change has no effect
  });
  // Connected before the call is made, since the request event is raised during that call.
  Advised server_advice(server, server_sink.get());
  Ref<RecordingSink> client_sink = NewSink();
  Advised client_advice(client_.get(), client_sink.get());

  Dispatch* client = client_.get();
  ASSERT_EQ(Put(client, "ServerAddress", Variant("127.0.0.1")), Status::kOk);
  ASSERT_EQ(Put(client, "ServerListeningPort", Variant(port)), Status::kOk);
  ASSERT_EQ(Put(client, "AnswerTimeOut", Variant(int32_t{10})), Status::kOk);
  Variant name("a"), value(int32_t{20});
  ASSERT_EQ(CallByName(client, "SetParameterValue", kMethod,
                       {Argument::ByRef(&name), Argument::ByRef(&value)})
                .status,
            Status::kOk);
  Variant function("Sum"), application("Calc");
  // Called by dispatch id with two of its three optional arguments; the later calls go by name and
  // through the dual interface.
  CallResult call = Call(client, 0x60030013, kMethod,
                         {Argument::ByRef(&function), Argument::ByRef(&application)});
  ASSERT_EQ(call.status, Status::kOk);
  EXPECT_EQ(call.value, Variant(true));
  ASSERT_EQ(request_ids.size(), 1u);
  EXPECT_EQ(request_ids[0], 1);
  // One event is expected for each completed call, so this count grows from 1 to 2 and 3 as the
  // call is repeated.
  ASSERT_EQ(client_sink->events().size(), 1u);
  EXPECT_EQ(client_sink->events()[0].dispid, 2);  // FunctionReturned

  // The server set "sum", so finding it as "SUM" shows that parameter names ignore case.
  Variant sum("SUM");
  EXPECT_EQ(CallByName(client, "GetParameterValue", kMethod, {Argument::ByRef(&sum)}).value,
            Variant("42"));
  EXPECT_EQ(CallByName(client, "FunctionReturnMessage", kGet).value, Variant("OK"));
  EXPECT_EQ(CallByName(client, "ServerPort", kGet).value, Variant(port));

  // All three arguments are optional: the names stay as they are.
  CallResult again = CallByName(client, "CallFunction", kMethod);
  EXPECT_EQ(again.status, Status::kOk);
  // The server sees a full request again, because the client still has the names and the parameter
  // from the first call.
  EXPECT_EQ(again.value, Variant(true));
  ASSERT_EQ(request_ids.size(), 2u);
  EXPECT_EQ(client_sink->events().size(), 2u);

  // The dual side: omitted optional arguments are null pointers.
  Ref<surface::RpcClientSUInterface> dual(surface::Query<surface::RpcClientSUInterface>(client));
  ASSERT_TRUE(dual);
  bool returned = false;
  EXPECT_EQ(dual->CallFunction(nullptr, nullptr, nullptr, &returned), Status::kOk);
  EXPECT_TRUE(returned);
  EXPECT_EQ(request_ids.size(), 3u);
  EXPECT_EQ(client_sink->events().size(), 3u);
}

TEST_F(ControlCall, TimeOutReachesTheSink) {
  RawListener silent;  // accepts in the kernel, never answers
  Ref<RecordingSink> sink = NewSink();
  Advised advice(client_.get(), sink.get());
  Dispatch* client = client_.get();
  ASSERT_EQ(Put(client, "ServerAddress", Variant("127.0.0.1")), Status::kOk);
  ASSERT_EQ(Put(client, "ServerListeningPort", Variant(int32_t{silent.port()})), Status::kOk);
  ASSERT_EQ(Put(client, "AnswerTimeOut", Variant(int32_t{1})), Status::kOk);
  Variant function("F"), application("A"), no_wait(false);
  CallResult call =
      Call(client, 0x60030013, kMethod,
           {Argument::ByRef(&function), Argument::ByRef(&application), Argument::ByRef(&no_wait)});
  // Running out of time is an ordinary outcome: the call itself succeeds and its result is False.
  ASSERT_EQ(call.status, Status::kOk);
  EXPECT_EQ(call.value, Variant(false));
  ASSERT_EQ(sink->events().size(), 1u);
  EXPECT_EQ(sink->events()[0].dispid, 1);  // TimeOut
  std::string message = CallByName(client, "FunctionReturnMessage", kGet).value.AsText();
  // A search backwards from position 0 can match only at the very start, so 0 means that the
  // message begins with this text. What follows it is left open.
  EXPECT_EQ(message.rfind("I999 - Time out while ", 0), 0u) << message;
}

TEST_F(ControlCall, ServerFailuresCarryTheirNumbers) {
  int32_t port = Listen();
  Ref<Dispatch> second = host_.Create(kRpcServerMU);
  ASSERT_TRUE(second);
  // The first server is already listening on this port, so the second one fails when it starts to
  // wait, not when the property is set.
  ASSERT_EQ(Put(second.get(), "ServerListeningPort", Variant(port)), Status::kOk);
  CallResult busy = CallByName(second.get(), "WaitRequest", kMethod);
  EXPECT_EQ(busy.status, Status::kFailed);
  EXPECT_EQ(busy.error.number, 40001) << busy.error.description;  // address in use
  EXPECT_FALSE(busy.error.description.empty());
  EXPECT_EQ(busy.error.source, "Zorvanetic.RpcServerMU");

  struct IndexCase {
    Variant index;
    int32_t number;
  };
  // The numbers tell the stages apart. 7 is a valid index without a connection and gives 5; 40000
  // is above 32767, the largest signed 16-bit value, and gives overflow, 6; "seven" is no number
  // at all and gives 13.
  const IndexCase cases[] = {
      {Variant(int16_t{7}), 5},      // no connection in that slot
      {Variant(int32_t{40000}), 6},  // does not fit the 16-bit Index
      {Variant("seven"), 13},
  };
  for (const IndexCase& c : cases) {
    Variant index = c.index;
    CallResult r = CallByName(server_.get(), "ClientAddress", kGet, {Argument::ByRef(&index)});
    EXPECT_EQ(r.status, Status::kFailed);
    EXPECT_EQ(r.error.number, c.number);
  }
  // ReturnFunction passes over its failures.
  Variant free_slot(int16_t{9});
  EXPECT_EQ(
      CallByName(server_.get(), "ReturnFunction", kMethod, {Argument::ByRef(&free_slot)}).status,
      Status::kOk);
  EXPECT_EQ(CallByName(server_.get(), "StopWaiting", kMethod).status, Status::kOk);
}

TEST_F(ControlCall, HostMayReleaseTheServerInsideItsEvent) {
  int32_t port = Listen();
  Ref<RecordingSink> sink = NewSink();
  sink->SetHandler([&](int32_t, std::span<Argument> args) {
    Variant index = *args[0].ref;
    EXPECT_EQ(
        CallByName(server_.get(), "ReturnFunction", kMethod, {Argument::ByRef(&index)}).status,
        Status::kOk);
    // The lambda captures the fixture by reference, so this clears server_ itself while the server
    // is still raising the event. The server has to stay alive until the handler has returned.
    server_.reset();  // the host's last reference, dropped inside the event
  });
  {
    // The block ends this reference to the server before the call is made. An Advised object would
    // hold one for the whole test, and the reset in the handler would then not drop the last.
    Ref<surface::EventSource> source(surface::Query<surface::EventSource>(server_.get()));
    uint32_t cookie = 0;
    ASSERT_EQ(source->Advise(sink.get(), &cookie), Status::kOk);
  }
  Dispatch* client = client_.get();
  ASSERT_EQ(Put(client, "ServerAddress", Variant("127.0.0.1")), Status::kOk);
  ASSERT_EQ(Put(client, "ServerListeningPort", Variant(port)), Status::kOk);
  ASSERT_EQ(Put(client, "AnswerTimeOut", Variant(int32_t{10})), Status::kOk);
  Variant function("F");
  CallResult call = Call(client, 0x60030013, kMethod, {Argument::ByRef(&function)});
  // The answer was handed over before the server was released, and it still arrives.
  EXPECT_EQ(call.value, Variant(true));
  EXPECT_EQ(sink->events().size(), 1u);
  EXPECT_FALSE(server_);
  // Once the loop has turned the server is gone and its sink released.
  ASSERT_EQ(Put(client, "AnswerTimeOut", Variant(int32_t{1})), Status::kOk);
  // Repeats the call with the name kept from before. A False result together with an unchanged
  // event count shows that the server did not live on unseen and take the request.
  CallResult second = Call(client, 0x60030013, kMethod);
  EXPECT_EQ(second.value, Variant(false));  // nothing listens any more
  EXPECT_EQ(sink->events().size(), 1u);
}

}  // namespace
}  // namespace zorvanetic::testing
