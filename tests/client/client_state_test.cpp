// Verify that a new RpcClientSU starts idle at its fixed size and stores what the host sets.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "zorvanetic/client/rpc_client_su.h"

namespace zorvanetic {
namespace {

TEST(ClientState, NewControlReadsEmptyTextsAndZeros) {
  platform::EventLoop loop;
  RpcClientSU client(loop);
  // CallPhase belongs here too: it stays empty until a call gets going, which the last test uses
  // to show that a refused call never began to connect.
  for (const std::string& text :
       {client.ClientAddress(), client.ClientHostName(), client.ServerAddress(),
        client.ServerHostName(), client.ServerApplicationName(), client.ClientApplicationName(),
        client.ServerFunctionName(), client.FunctionReturnMessage(), client.ReceivedStream(),
        client.CallPhase()}) {
    EXPECT_EQ(text, "");
  }
  for (int32_t number : {client.ClientPort(), client.ServerListeningPort(), client.ServerPort(),
                         client.AnswerTimeOut()}) {
    EXPECT_EQ(number, 0);
  }
  EXPECT_EQ(client.GetWireEncoding(), platform::WireEncoding::kUtf8);
  EXPECT_EQ(client.MaxMessageBytes(), RpcClientSU::kDefaultMaxMessageBytes);
}

TEST(ClientState, KeepsItsFixedSizeWhateverTheContainerSets) {
  platform::EventLoop loop;
  RpcClientSU client(loop);
  EXPECT_EQ(client.Width(), 450);
  EXPECT_EQ(client.Height(), 450);
  // The sizes cover one larger and one smaller side, zero, and a change of height alone; none of
  // them may alter the 450 by 450 control.
  for (auto [width, height] : {std::pair{1200, 300}, {0, 0}, {450, 9000}}) {
    client.ContainerResize(width, height);
    EXPECT_EQ(client.Width(), 450);
    EXPECT_EQ(client.Height(), 450);
  }
}

TEST(ClientState, SettersStoreValuesUnchecked) {
  platform::EventLoop loop;
  RpcClientSU client(loop);
  // 70000 is above the highest TCP port and the negative values make no sense as a port or a
  // time-out, yet the setters must store them as given.
  for (int32_t value : {-1, 0, 70000, INT32_MIN, INT32_MAX}) {
    client.SetServerListeningPort(value);
    client.SetAnswerTimeOut(value);
    EXPECT_EQ(client.ServerListeningPort(), value);
    EXPECT_EQ(client.AnswerTimeOut(), value);
  }
  // These texts show that nothing is normalised on the way in: outer spaces stay, an empty text is
  // accepted, non-ASCII letters survive and %10%13 is not turned into a line break.
  client.SetServerAddress(" host ");
  client.SetServerApplicationName("");
  client.SetClientApplicationName("Città");
  client.SetServerFunctionName("a%10%13b");
  EXPECT_EQ(client.ServerAddress(), " host ");
  EXPECT_EQ(client.ServerApplicationName(), "");
  EXPECT_EQ(client.ClientApplicationName(), "Città");
  EXPECT_EQ(client.ServerFunctionName(), "a%10%13b");
}

// The control starts with the empty list, so the parameter operations work at once.
TEST(ClientState, ParameterOperationsWorkOnANewControl) {
  platform::EventLoop loop;
  RpcClientSU client(loop);
  TextArray list;
  client.GetParametersList(list);
  // An assertion, because the bounds below only make sense for a two-dimensional array. The first
  // bound covers name and value, the second counts the parameters, and is 1 even for the empty
  // list.
  ASSERT_EQ(list.Dimensions(), 2u);
  EXPECT_EQ(list.UpperBound(1), 2);
  EXPECT_EQ(list.UpperBound(2), 1);

  // The first parameter takes over the blank column and the second adds one, so the count goes
  // from 1 to 2, not 3.
  client.SetParameterValue("Qty", Variant(int32_t{3}));
  client.SetParameterValue("Item", Variant("A-100"));
  // The lookup ignores case and outer spaces, and the integer 3 comes back as text.
  EXPECT_EQ(client.GetParameterValue(" qty "), "3");
  EXPECT_EQ(client.GetParameterValue("ITEM"), "A-100");
  EXPECT_EQ(client.Parameters().Columns(), 2);

  client.ClearParameters();
  EXPECT_EQ(client.Parameters().Columns(), 1);
  // A name that is not in the list reads as empty text instead of raising an error.
  EXPECT_EQ(client.GetParameterValue("Qty"), "");
}

// Text that travels unescaped in the request is refused with 5 and changes nothing.
TEST(ClientState, RefusesLineBreaksInWhatTravelsUnescaped) {
  using Setter = std::function<void(RpcClientSU&, const std::string&)>;
  // Wraps each setter in one signature so that the same texts run through all of them. The two
  // parameter setters receive the text as a name, because values are escaped in the request and
  // may hold line breaks.
  const std::pair<const char*, Setter> setters[] = {
      {"ServerAddress", [](RpcClientSU& c, const std::string& t) { c.SetServerAddress(t); }},
      {"ServerApplicationName",
       [](RpcClientSU& c, const std::string& t) { c.SetServerApplicationName(t); }},
      {"ClientApplicationName",
       [](RpcClientSU& c, const std::string& t) { c.SetClientApplicationName(t); }},
      {"ServerFunctionName",
       [](RpcClientSU& c, const std::string& t) { c.SetServerFunctionName(t); }},
      {"SetParameterValue",
       [](RpcClientSU& c, const std::string& t) { c.SetParameterValue(t, Variant("1")); }},
      {"SetParametersList",
       [](RpcClientSU& c, const std::string& t) {
         TextArray list = TextArray::Make2D(2, 1);
         list.At(1, 1) = t;
         c.SetParametersList(list);
       }},
  };
  platform::EventLoop loop;
  for (const auto& [name, set] : setters) {
    // CR LF, a lone CR and a lone LF must each be refused. Stored as it is, the first text would
    // end its own line and add an EOMflag:Yes line in the middle of the request.
    for (const char* text : {"N\r\nEOMflag:Yes", "a\rb", "a\nb"}) {
      SCOPED_TRACE(std::string(name) + " " + ::testing::PrintToString(text));
      RpcClientSU client(loop);
      client.SetServerAddress("127.0.0.1");
      // Gives the control a known state, so the checks after the refusal can tell an untouched
      // list from a replaced or extended one.
      client.SetParameterValue("Kept", Variant("1"));
      try {
        set(client, text);
        // Reached only if the setter did not throw. It records the failure without leaving the
        // test, so the state checks below still run.
        ADD_FAILURE() << "accepted";
      } catch (const Error& e) {
        EXPECT_EQ(e.Number(), 5);
      }
      EXPECT_EQ(client.ServerAddress(), "127.0.0.1");
      EXPECT_EQ(client.ServerApplicationName(), "");
      EXPECT_EQ(client.ClientApplicationName(), "");
      EXPECT_EQ(client.ServerFunctionName(), "");
      // A refused name must not add a second column. A replaced list would also have one column,
      // which is why the value of Kept is checked as well.
      EXPECT_EQ(client.Parameters().Columns(), 1);
      EXPECT_EQ(client.GetParameterValue("Kept"), "1");
    }
  }
}

// Unlike the setters, CallFunction does not let the error out: it returns false and reports number
// 5 in its message, as S5.
TEST(ClientState, CallFunctionRefusesANameWithALineBreakBeforeStoringOrConnecting) {
  platform::EventLoop loop;
  RpcClientSU client(loop);
  client.SetServerAddress("127.0.0.1");
  client.SetServerListeningPort(1);
  client.SetServerFunctionName("Before");
  client.SetServerApplicationName("App");
  // Each pair has one good and one bad name. In the first the function is fine and the application
  // is not, so storing Fn before checking both would show up as a changed ServerFunctionName.
  for (auto [function, app] : {std::pair{"Fn", "A\r\nEOMflag:Yes"}, {"F\nn", "App2"}}) {
    EXPECT_FALSE(client.CallFunction(function, app));
    EXPECT_EQ(client.FunctionReturnMessage(), "S5 - Invalid procedure call or argument");
    EXPECT_EQ(client.ServerFunctionName(), "Before");
    EXPECT_EQ(client.ServerApplicationName(), "App");
    EXPECT_EQ(client.CallPhase(), "");  // never reached the connect wait
  }
}

}  // namespace
}  // namespace zorvanetic
