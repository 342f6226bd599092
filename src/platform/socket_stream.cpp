/*
 * Carries data over a connected socket: a chain of reads decodes bytes into received, a chain of
 * gathered writes drains send_queue, and both report through Emit. Each completion carries the
 * generation it was started for and does nothing once Alive rejects it. The writing flag keeps a
 * single write in flight, so texts leave in the order they were queued.
 */
#include <algorithm>
#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <limits>

#include "platform/socket_errors.h"
#include "platform/socket_impl.h"

namespace zorvanetic::platform {

namespace {

constexpr size_t kMaxGather = 64;  // SendData texts handed to the kernel in one write

}  // namespace

void Socket::Impl::StartRead(uint64_t gen) {
  socket.async_read_some(
      asio::buffer(read_buffer.get(), kReadChunk),
      [self = shared_from_this(), gen, buffer = read_buffer](
          const std::error_code& error, size_t bytes) { self->OnRead(gen, error, bytes); });
}

void Socket::Impl::OnRead(uint64_t gen, const std::error_code& error, size_t bytes) {
  if (!Alive(gen) || error == asio::error::operation_aborted) return;
  // Tested before the general error, since end of file also arrives as an error code but must
  // still deliver what the codec holds.
  if (IsEndOfFile(error)) return OnPeerClosed(gen);
  if (error) return EndConnection(error);
  codec.Decode(std::string_view(read_buffer.get(), bytes), received);
  bytes_waiting += bytes;
  PendingEvent arrival{SocketEvent::kDataArrival, gen};
  if (MustHold(arrival)) {
    // Reading stops until the held event is raised, so a peer that floods a busy
    // connection is held back by TCP instead of filling memory.
    read_paused = true;
    return Emit(arrival);
  }
  StartRead(gen);  // read on eagerly while the handler runs
  Emit(arrival);
}

void Socket::Impl::OnPeerClosed(uint64_t gen) {
  auto keep_alive = shared_from_this();
  if (codec.HeldBytes() > 0) {
    codec.Flush(received);  // a character the peer never finished
    Emit({SocketEvent::kDataArrival, gen});
    // The data handler may have ended this connection, and its state must then stay untouched.
    if (!Alive(gen)) return;
  }
  state = SocketState::kClosing;
  if (close_raised) return;
  close_raised = true;
  Emit({SocketEvent::kClose, gen});
}

void Socket::Impl::SendData(std::string_view text) {
  AssertLoop();
  if ((state != SocketState::kConnected && state != SocketState::kClosing) || !socket.is_open()) {
    throw Error(ErrorCode::kWrongSocketState);
  }
  send_queue.push_back(codec.Encode(text));
  if (!writing) StartWrite(generation);
}

void Socket::Impl::StartWrite(uint64_t gen) {
  writing = true;
  std::vector<asio::const_buffer> buffers;
  // Only the front entry can be partly sent, so the offset applies to it alone.
  size_t offset = send_offset;
  for (const std::string& entry : send_queue) {
    buffers.push_back(asio::buffer(entry) + offset);
    offset = 0;
    if (buffers.size() == kMaxGather) break;
  }
  socket.async_write_some(
      buffers, [self = shared_from_this(), gen](const std::error_code& error, size_t bytes) {
        self->OnWrite(gen, error, bytes);
      });
}

void Socket::Impl::OnWrite(uint64_t gen, const std::error_code& error, size_t bytes) {
  if (!Alive(gen)) return;
  writing = false;
  if (error == asio::error::operation_aborted) return;
  if (error) return EndConnection(error);
  size_t completed = 0;
  // With entries of 5, 3 and 10 bytes, send_offset 2 and 7 bytes written, the first two are popped
  // and send_offset becomes 1.
  while (!send_queue.empty() && send_queue.front().size() - send_offset <= bytes) {
    bytes -= send_queue.front().size() - send_offset;
    send_offset = 0;
    send_queue.pop_front();
    ++completed;
  }
  send_offset += bytes;
  // Started before the event is raised, so a SendData call from the handler finds writing set and
  // only queues.
  if (!send_queue.empty()) StartWrite(gen);
  if (completed > 0) Emit({SocketEvent::kSendComplete, gen, static_cast<int32_t>(completed)});
}

std::string Socket::Impl::GetData() {
  AssertLoop();
  std::string text = std::move(received);
  received.clear();
  // Bytes of an unfinished character stay in the codec and still count as waiting.
  bytes_waiting = codec.HeldBytes();
  return text;
}

}  // namespace zorvanetic::platform
