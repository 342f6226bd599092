// Verify that text sent on a socket arrives complete and in order, decoded per the wire encoding,
// with one SendComplete per SendData.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform_fixture.h"

namespace zorvanetic::testing {
namespace {

// A library socket connected to a raw peer that sees the exact bytes.
struct RawPeerFixture : ::testing::Test {
  void SetUp() override {
    // A fatal assertion in SetUp makes GoogleTest skip the test body, so no test runs on a socket
    // that failed to connect.
    ASSERT_TRUE(ConnectTo(loop, socket, "127.0.0.1", raw_listener.port()));
    peer = raw_listener.Accept();  // the kernel completed the handshake already
    ASSERT_TRUE(peer.IsOpen());
  }
  // The order of the members matters: socket is built from loop, and members are destroyed in
  // reverse, so the loop outlives the socket that refers to it.
  EventLoop loop;
  RawListener raw_listener;
  Socket socket{loop};
  RawConnection peer;
};

using SocketDataTest = RawPeerFixture;

// All 500 pieces, about 8 KB, are sent before the loop runs. TCP keeps no message boundaries, so a
// read may join many pieces or end inside the two-byte "à". The test therefore compares the joined
// text and asks only for at least one arrival.
TEST_F(SocketDataTest, ManySmallWritesJoinToExactlyWhatWasSent) {
  Receiver received(socket);
  std::string sent;
  for (int i = 0; i < 500; ++i) {
    std::string piece = "line " + std::to_string(i) + " Città\r\n";
    sent += piece;
    ASSERT_TRUE(peer.Send(piece));
  }
  // Waiting for "at least" this size lets surplus text end the wait too, and the comparison below
  // then shows it.
  ASSERT_TRUE(WaitFor(loop, [&] { return received.text.size() >= sent.size(); }));
  EXPECT_EQ(received.text, sent);
  EXPECT_GE(received.arrivals, 1);
}

// The event reports the total waiting, not the newly arrived bytes: "abc" gives 3, and "de" then
// gives 5 because nothing was taken in between.
TEST_F(SocketDataTest, DataArrivalCountsTheBytesWaiting) {
  std::vector<int32_t> totals;
  socket.DataArrival.Add([&](int32_t bytes) { totals.push_back(bytes); });
  ASSERT_TRUE(peer.Send("abc"));
  ASSERT_TRUE(WaitFor(loop, [&] { return !totals.empty(); }));
  EXPECT_EQ(totals.back(), 3);
  EXPECT_EQ(socket.BytesAvailable(), 3u);
  ASSERT_TRUE(peer.Send("de"));
  ASSERT_TRUE(WaitFor(loop, [&] { return totals.size() == 2; }));
  EXPECT_EQ(totals.back(), 5);  // nothing taken yet
  EXPECT_EQ(socket.GetData(), "abcde");
  EXPECT_EQ(socket.BytesAvailable(), 0u);
  // Reading with nothing waiting gives an empty text, not an error.
  EXPECT_EQ(socket.GetData(), "");
}

struct DecodeCase {
  const char* name;
  WireEncoding encoding;
  // The split into pieces is part of the case: it decides where one read ends and the next begins.
  std::vector<std::string> pieces;  // sent one at a time, each read separately
  std::string expected;
};

class SocketDecodeTest : public RawPeerFixture, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(SocketDecodeTest, ReceivedBytesReadAsText) {
  socket.SetWireEncoding(GetParam().encoding);
  Receiver received(socket);
  int sent = 0;
  for (const std::string& piece : GetParam().pieces) {
    // Each piece is read before the next is sent, so a character split between
    // pieces is split between reads.
    ASSERT_TRUE(peer.Send(piece));
    ++sent;
    // Arrivals are counted instead of text because a piece may add no text yet: "\xE2" alone is
    // only the start of a character, but its arrival still counts.
    ASSERT_TRUE(WaitFor(loop, [&] { return received.arrivals == sent; }));
  }
  ASSERT_TRUE(WaitFor(loop, [&] { return received.text.size() >= GetParam().expected.size(); }));
  // PrintToString escapes unprintable bytes, so a failure shows which bytes differ.
  EXPECT_EQ(::testing::PrintToString(received.text), ::testing::PrintToString(GetParam().expected));
}

// Under kUtf8, bytes that form no valid sequence are read one by one as Windows-1252. In
// "\xC3(\xE2\x82!", C3 is not followed by a continuation byte and becomes C3 83, while E2 82 is
// cut off by "!" and becomes C3 A2 and E2 80 9A. Byte 81, which Windows-1252 leaves unassigned,
// becomes U+0081, or C2 81.
INSTANTIATE_TEST_SUITE_P(
    Encodings, SocketDecodeTest,
    ::testing::Values(
        DecodeCase{"Utf8Whole",
                   WireEncoding::kUtf8,
                   {"Citt\xC3\xA0 \xE2\x82\xAC"},
                   "Citt\xC3\xA0 \xE2\x82\xAC"},
        DecodeCase{"Utf8TwoByteSplit", WireEncoding::kUtf8, {"Citt\xC3", "\xA0!"}, "Citt\xC3\xA0!"},
        DecodeCase{"Utf8ThreeByteSplitTwice",
                   WireEncoding::kUtf8,
                   {"\xE2", "\x82", "\xAC."},
                   "\xE2\x82\xAC."},
        DecodeCase{
            "Utf8FourByteSplit", WireEncoding::kUtf8, {"\xF0\x9F", "\x98\x80"}, "\xF0\x9F\x98\x80"},
        DecodeCase{"Latin1BytesUnderUtf8",
                   WireEncoding::kUtf8,
                   {"Citt\xE0 \x80"},
                   "Citt\xC3\xA0 \xE2\x82\xAC"},
        DecodeCase{"BrokenSequenceUnderUtf8",
                   WireEncoding::kUtf8,
                   {"\xC3(\xE2\x82!"},
                   "\xC3\x83(\xC3\xA2\xE2\x80\x9A!"},
        DecodeCase{"Windows1252",
                   WireEncoding::kWindows1252,
                   {"Citt\xE0 \x80\x93\x81"},
                   "Citt\xC3\xA0 \xE2\x82\xAC\xE2\x80\x9C\xC2\x81"},
        DecodeCase{"Windows1252TakesUtf8BytesSingly",
                   WireEncoding::kWindows1252,
                   {"\xC3\xA0"},
                   "\xC3\x83\xC2\xA0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SocketDataTest, PartialCharacterAtThePeersCloseIsReadAsWindows1252) {
  Receiver received(socket);
  ASSERT_TRUE(peer.Send("ok\xE2\x82"));
  // The text stops at "ok" because E2 82 could still become a three-byte character and is held
  // back.
  ASSERT_TRUE(WaitFor(loop, [&] { return received.text == "ok"; }));
  peer.Close();
  // The text is checked as soon as the close is seen, so the held bytes must be delivered no later
  // than the close event.
  ASSERT_TRUE(WaitFor(loop, [&] { return received.closes == 1; }));
  EXPECT_EQ(received.text, "ok\xC3\xA2\xE2\x80\x9A");
}

// A host may set the encoding it already has at any time, also while a character
// is split between reads: that must not break the character.
TEST_F(SocketDataTest, SettingTheSameEncodingKeepsASplitCharacter) {
  Receiver received(socket);
  ASSERT_TRUE(peer.Send("Citt\xC3"));
  ASSERT_TRUE(WaitFor(loop, [&] { return received.arrivals == 1; }));
  // At this point C3 is held back. Dropping or flushing it here would leave the A0 sent next
  // without its first half.
  socket.SetWireEncoding(WireEncoding::kUtf8);
  ASSERT_TRUE(peer.Send("\xA0!"));
  ASSERT_TRUE(WaitFor(loop, [&] { return received.arrivals == 2; }));
  EXPECT_EQ(::testing::PrintToString(received.text),
            ::testing::PrintToString(std::string("Citt\xC3\xA0!")));
}

struct EncodeCase {
  const char* name;
  WireEncoding encoding;
  // The text is UTF-8 whatever the wire encoding; bytes is what the peer must see.
  std::string text;
  std::string bytes;
};

class SocketEncodeTest : public RawPeerFixture, public ::testing::WithParamInterface<EncodeCase> {};

TEST_P(SocketEncodeTest, SentTextGoesOutAsTheseBytes) {
  socket.SetWireEncoding(GetParam().encoding);
  socket.SendData(GetParam().text);
  std::string got;
  bool complete = false;
  // Adding the handler after SendData is early enough only because completion is raised from the
  // loop and not inside SendData.
  socket.SendComplete.Add([&] { complete = true; });
  ASSERT_TRUE(WaitFor(loop, [&] { return complete; }));
  // The bytes may come in several reads. An empty read ends the loop, so missing bytes fail the
  // comparison below instead of hanging the test.
  while (got.size() < GetParam().bytes.size()) {
    std::string more = peer.ReceiveSome(2000ms);
    if (more.empty()) break;
    got += more;
  }
  EXPECT_EQ(got, GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, SocketEncodeTest,
    ::testing::Values(EncodeCase{"Utf8AsIs", WireEncoding::kUtf8, "Citt\xC3\xA0 \xE2\x82\xAC",
                                 "Citt\xC3\xA0 \xE2\x82\xAC"},
                      EncodeCase{"Windows1252SingleBytes", WireEncoding::kWindows1252,
                                 "Citt\xC3\xA0 \xE2\x82\xAC", "Citt\xE0 \x80"},
                      EncodeCase{"Windows1252Unmappable", WireEncoding::kWindows1252,
                                 "a\xE4\xB8\xAD\xF0\x9F\x98\x80z", "a??z"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SocketEncodingTest, Windows1252RoundTripBetweenTwoSockets) {
  EventLoop loop;
  TestListener server(loop);
  Socket client(loop);
  client.SetWireEncoding(WireEncoding::kWindows1252);
  ASSERT_TRUE(ConnectTo(loop, client, "127.0.0.1", server.port()));
  ASSERT_TRUE(server.WaitAccepted(1));
  Socket& accepted = server.accepted(0);
  // Each socket has its own encoding, so both ends are set before any text is sent.
  accepted.SetWireEncoding(WireEncoding::kWindows1252);
  Receiver at_server(accepted);
  Receiver at_client(client);
  client.SendData("Citt\xC3\xA0 \xE2\x82\xAC");
  // The byte total counts wire bytes, not decoded text: four letters, "à", a space and "€" are 7
  // bytes in Windows-1252 but 10 in UTF-8, the size awaited on the way back.
  ASSERT_TRUE(WaitFor(loop, [&] { return at_server.last_bytes_total == 7; }));
  EXPECT_EQ(at_server.text, "Citt\xC3\xA0 \xE2\x82\xAC");
  accepted.SendData(at_server.text);
  ASSERT_TRUE(WaitFor(loop, [&] { return at_client.text.size() >= 10; }));
  EXPECT_EQ(at_client.text, "Citt\xC3\xA0 \xE2\x82\xAC");
  EXPECT_EQ(at_client.last_bytes_total, 7);
}

TEST_F(SocketDataTest, OneSendCompletePerSendDataAfterItReturns) {
  int completes = 0;
  bool inside_send = false;
  bool raised_inside = false;
  // The handler notes whether it ever runs while inside_send is set, which would mean that
  // SendData raised the event before returning.
  socket.SendComplete.Add([&] {
    ++completes;
    raised_inside = raised_inside || inside_send;
  });
  std::string expected;
  for (int i = 0; i < 20; ++i) {
    std::string text = "message " + std::to_string(i) + "\n";
    expected += text;
    inside_send = true;
    socket.SendData(text);
    inside_send = false;
  }
  inside_send = true;
  socket.SendData("");  // an empty text completes too
  inside_send = false;
  EXPECT_EQ(completes, 0);
  // Twenty messages and the empty text make 21 completions.
  ASSERT_TRUE(WaitFor(loop, [&] { return completes == 21; }));
  EXPECT_FALSE(raised_inside);
  EXPECT_EQ(peer.ReceiveUntil("message 19\n"), expected);
  // The loop runs a little longer to catch a completion raised twice.
  EXPECT_FALSE(WaitFor(
      loop, [&] { return completes > 21; }, 30ms));
}

TEST_F(SocketDataTest, SeveralMebibytesCompleteOnceAfterAllBytesWereHandedOver) {
  std::string big(6 * 1024 * 1024, 'x');
  // A letter cycling from a to z marks the start of each 4096-byte block, so a lost or swapped
  // block shows in the comparison, which a uniform text would hide.
  for (size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('a' + (i / 4096) % 26);
  int completes = 0;
  socket.SendComplete.Add([&] { ++completes; });
  socket.SendData(big);
  EXPECT_EQ(completes, 0);
  // The kernel's buffers hold far less than 6 MiB: no completion until the peer reads.
  EXPECT_FALSE(WaitFor(
      loop, [&] { return completes > 0; }, 50ms));
  std::string got;
  // One thread plays both sides, so they must alternate: reading frees room in the kernel's
  // buffers, and Yield lets the loop write more. An empty read ends the loop only after
  // completion, since before that it may just mean that the loop has not written yet.
  while (got.size() < big.size()) {
    std::string more = peer.ReceiveSome(50ms);
    got += more;
    loop.Yield();
    if (more.empty() && completes > 0) break;
  }
  ASSERT_TRUE(WaitFor(loop, [&] { return completes == 1; }));
  EXPECT_EQ(got.size(), big.size());
  // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of 6 MiB.
  EXPECT_TRUE(got == big);
  EXPECT_FALSE(WaitFor(
      loop, [&] { return completes > 1; }, 30ms));
}

}  // namespace
}  // namespace zorvanetic::testing
