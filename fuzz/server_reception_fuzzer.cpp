// A real RpcServerMU receiving the input in pieces over a loopback connection: it announces
// the request exactly when the text holds the end-of-message line, every announcement shows a
// complete prefix of what was sent, the record reads as the whole-text reference parses it,
// and the slot is free again afterwards.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/socket/wire_codec.h"
#include "record/message_owners.h"
#include "record/search_reference.h"
#include "support/raw_socket.h"
#include "zorvanetic/server/rpc_server_mu.h"

namespace zorvanetic::fuzz {
namespace {

class Harness {
 public:
  Harness() {
    server_.SetServerListeningPort(0);
    server_.WaitRequest();
    server_.FunctionRequested.Add([this](int16_t& id) {
      ids_.push_back(id);
      streams_.push_back(server_.ReceivedStream(id));
      // Now and then a host reads the values while the answer waits; mostly they stay
      // in the text for the next parse.
      if (random_() % 4 == 0) {
        TextArray list;
        server_.GetParametersList(id, list);
      }
    });
  }

  void Run(std::string_view bytes) {
    random_ = InputRandom(bytes, 0xbb67ae85);
    ids_.clear();
    streams_.clear();
    CapturedBoxes().clear();
    testing::RawConnection client;
    Check(client.Connect("127.0.0.1", static_cast<uint16_t>(server_.BoundPort())), "connect");
    loop_.WaitUntil([this] { return server_.OpenConnections() == 1; });
    for (std::string_view piece : Pieces(bytes)) {
      Check(client.Send(piece), "send");
      loop_.Yield();  // the server takes the piece in before the next one is sent
      loop_.Yield();
    }
    client.ShutdownWrite();
    loop_.WaitUntil([this] { return server_.OpenConnections() == 0; });
    client.Close();
    CheckOutcome(bytes);
  }

 private:
  void CheckOutcome(std::string_view bytes) {
    platform::WireCodec codec;
    std::string text;
    codec.Decode(bytes, text);
    codec.Flush(text);  // the peer's close ends a split character as Windows-1252
    const bool complete = reference::Complete(text);
    Check(complete == !ids_.empty(), "announced exactly when complete");
    for (size_t i = 0; i < ids_.size(); ++i) {
      Check(ids_[i] == 1, "a fresh connection takes slot 1");
      Check(text.starts_with(streams_[i]) && reference::Complete(streams_[i]),
            "an announcement shows a complete prefix");
    }
    for (const Box& box : CapturedBoxes()) {
      Check(box.title == "Server ParseReceivedData", "only the parser may show a box");
    }
    if (!complete) return;
    // The held record has every piece, parsed as the reference parses the whole text.
    Check(server_.ReceivedStream(1) == text && streams_.back() == text, "the record holds it all");
    testing::RequestOwner expected;
    const auto keys = expected.Keys();
    const reference::ParseOutcome outcome = reference::Parse(text, expected.received_version, keys);
    if (expected.received_version == "1.0") {
      Check(server_.ClientAddress(1) == expected.client_address, "ClientAddress");
      Check(server_.ClientPort(1) == expected.client_port, "ClientPort");
      Check(server_.ServerFunctionName(1) == expected.server_function_name, "ServerFunctionName");
      if (outcome.params_rebuilt) {
        // By name in a random order, then the whole table.
        std::vector<size_t> order(outcome.params.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), random_);
        for (size_t i : order) {
          const std::string& name = outcome.params[i].first;
          Check(server_.GetParameterValue(1, name) == FirstMatch(outcome.params, name),
                "a parameter read by name");
        }
        TextArray list;
        server_.GetParametersList(1, list);
        std::vector<std::pair<std::string, std::string>> got;
        for (int32_t c = 1; c <= list.UpperBound(2); ++c)
          got.emplace_back(list.At(1, c), list.At(2, c));
        Check(got == outcome.params, "parameters");
      }
    }
    server_.ReturnFunction(1);
    Check(server_.OpenConnections() == 0, "slot free after the answer");
  }

  platform::EventLoop loop_;
  RpcServerMU server_{loop_};
  std::minstd_rand random_;
  std::vector<int16_t> ids_;
  std::vector<std::string> streams_;
};

}  // namespace
}  // namespace zorvanetic::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zorvanetic::fuzz::Harness* harness = new zorvanetic::fuzz::Harness();
  harness->Run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
