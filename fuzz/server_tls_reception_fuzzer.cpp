// A real RpcServerMU with TLS on, fed over a loopback connection; the input's first byte
// says how the rest goes:
//   0  as the client's first bytes, in pieces: whatever a peer sends instead of a handshake;
//   1  after a real handshake by the harness's own client, as application data, each piece
//      its own record;
//   2  after a real handshake, as raw bytes where records belong.
// Bit 4 resumes the session of an earlier input instead of a full handshake, bit 8 ends with
// the close notice instead of a bare close. Oracles: a request is announced exactly when the
// decrypted text holds the end line (never in 0 and 2, where nothing decrypts), an
// announcement shows a complete prefix of the text, the record holds the text as sent, the
// server closes every connection and frees its slot, and no message box appears.
#include <openssl/ssl.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/socket/wire_codec.h"
#include "record/search_reference.h"
#include "support/memory_tls_client.h"
#include "support/raw_socket.h"
#include "support/test_certificates.h"
#include "zorvanetic/server/rpc_server_mu.h"

namespace zorvanetic::fuzz {
namespace {

using namespace std::chrono_literals;

class Harness {
 public:
  Harness() {
    server_.SetTls({certificates_.server_cert, certificates_.server_key, ""});
    server_.SetServerListeningPort(0);
    server_.WaitRequest();
    server_.FunctionRequested.Add([this](int16_t& id) {
      ids_.push_back(id);
      streams_.push_back(server_.ReceivedStream(id));
    });
  }
  ~Harness() {
    if (session_ != nullptr) SSL_SESSION_free(session_);
  }

  void Run(std::string_view input) {
    if (input.empty()) return;
    const uint8_t how = static_cast<uint8_t>(input[0]);
    const int mode = how % 3;
    const std::string_view bytes = input.substr(1);
    ids_.clear();
    streams_.clear();
    CapturedBoxes().clear();
    testing::RawConnection client;
    Check(client.Connect("127.0.0.1", static_cast<uint16_t>(server_.BoundPort())), "connect");
    loop_.WaitUntil([this] { return server_.OpenConnections() == 1; });
    testing::MemoryTlsClient tls(certificates_.ca);
    if (mode == 0) {
      for (std::string_view piece : Pieces(bytes)) {
        if (!client.Send(piece)) break;  // the server may have closed already
        Pass();
      }
      client.ShutdownWrite();
    } else {
      if ((how & 4) != 0 && session_ != nullptr) tls.Resume(session_);
      Check(Handshake(tls, client), "the harness's handshake");
      for (std::string_view piece : Pieces(bytes)) {
        if (!client.Send(mode == 1 ? tls.Encrypt(piece) : std::string(piece))) break;
        Pass();
      }
      if ((how & 8) != 0) client.Send(tls.Close());
      client.ShutdownWrite();
    }
    loop_.WaitUntil([this] { return server_.OpenConnections() == 0; });
    client.Close();
    CheckOutcome(mode, bytes);
  }

 private:
  // The server takes in what was sent before the next step.
  void Pass() {
    loop_.Yield();
    loop_.Yield();
  }

  // The handshake, the server's flights taken as they come; the session is kept for a
  // later input.
  bool Handshake(testing::MemoryTlsClient& tls, testing::RawConnection& client) {
    for (int step = 0; step < 64; ++step) {
      if (tls.Handshake()) {
        const std::string last = tls.Outgoing();
        if (!last.empty() && !client.Send(last)) return false;
        Pass();
        // TLS 1.3 sends the session with the first data: take it in for the next input.
        tls.Incoming(client.ReceiveSome(0ms));
        tls.Decrypt();
        if (SSL_SESSION* session = tls.Session()) {
          if (session_ != nullptr) SSL_SESSION_free(session_);
          session_ = session;
        }
        return true;
      }
      if (const std::string out = tls.Outgoing(); !out.empty() && !client.Send(out)) return false;
      Pass();
      tls.Incoming(client.ReceiveSome(step < 2 ? 0ms : 100ms));
    }
    return false;
  }

  void CheckOutcome(int mode, std::string_view bytes) {
    for (const Box& box : CapturedBoxes()) {
      Check(box.title == "Server ParseReceivedData", "only the parser may show a box");
    }
    if (mode != 1) {
      Check(ids_.empty(), "nothing announced from bytes that do not decrypt");
      return;
    }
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
    if (!complete) return;
    Check(server_.ReceivedStream(1) == text, "the record holds it all");
    server_.ReturnFunction(1);
    Check(server_.OpenConnections() == 0, "slot free after the answer");
  }

  testing::TestCertificates certificates_;
  platform::EventLoop loop_;
  RpcServerMU server_{loop_};
  SSL_SESSION* session_ = nullptr;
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
