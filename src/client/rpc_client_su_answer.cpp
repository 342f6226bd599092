// The socket handlers of RpcClientSU that receive the answer and parse it.
#include <algorithm>
#include <memory>

#include "client/rpc_client_su_impl.h"
#include "record/message_fields.h"
#include "record/message_parser.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/client/rpc_client_su.h"
#include "zorvanetic/platform/message_box.h"

namespace zorvanetic {

namespace {
constexpr std::string_view kDataArrivalTitle = "Client DataArrival";
constexpr std::string_view kParserTitle = "Client ParseReceivedData";
}  // namespace

void RpcClientSU::Impl::WinsockClient_DataArrival(int32_t /*bytes_total*/) {
  // The parser's box, the close wait and FunctionReturned let host events run: one
  // may destroy the control or start another call, or the call's time-out may end it
  // (TimeOut raised), and then this answer is done.
  platform::LifetimeWatch alive(lifetime_);
  const uint64_t call = call_generation_;
  auto same_call = [&] { return alive && call == call_generation_ && !timed_out_; };
  try {
    if (answer_rejected_) return;
    std::string piece = WinsockClient.GetData();
    // The limit counts the text as it is kept (a byte read as a Windows-1252 character
    // may take three), so it bounds the answer's memory whatever the bytes are.
    const size_t kept = std::min(received_stream_.size(), max_message_bytes_);
    if (piece.size() > max_message_bytes_ - kept) {
      RejectOversizedAnswer();
      return;
    }
    received_stream_.Append(piece);
    if (!end_detector_.Feed(piece)) return;

    if (std::optional<Error> error = ParseAnswer()) {
      platform::ShowMessageBox(ErrorBoxText(error->Number(), error->Description()), kParserTitle);
    }
    if (!same_call()) return;
    WinsockClient.Close();
    if (!WaitClosed(false) || !same_call()) return;
    Timer1.SetEnabled(false);
    answer_handled_ = true;
    if (!self.FunctionReturned.Raise() || !same_call()) return;
    answer_completed_ = true;
  } catch (const Error& e) {
    platform::ShowMessageBox(ErrorBoxText(e.Number(), e.Description()), kDataArrivalTitle);
  }
}

// The answer is not buffered further: the connection is closed and the call ends
// by its time-out, as for any answer that never completes.
void RpcClientSU::Impl::RejectOversizedAnswer() {
  answer_rejected_ = true;
  WinsockClient.Close();
  Error error(ErrorCode::kMessageTooLarge);
  platform::ShowMessageBox(ErrorBoxText(error.Number(), error.Description()), kDataArrivalTitle);
}

void RpcClientSU::Impl::WinsockClient_SendComplete() { send_completed_ = true; }

std::optional<Error> RpcClientSU::Impl::ParseAnswer() {
  const MessageTable table = AnswerTable(call_, server_port_, server_host_name_);
  const std::string& text = received_stream_.str();
  const ParsedMessage parsed = ParseText(text, table);
  return ApplyParsed(parsed, text, &received_stream_, received_version_, table, params_);
}

}  // namespace zorvanetic
