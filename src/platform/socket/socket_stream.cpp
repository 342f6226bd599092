#include <sys/socket.h>

#include <algorithm>
#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <cerrno>
#include <limits>

#include "platform/socket/socket_errors.h"
#include "platform/socket/socket_impl.h"

namespace zorvanetic::platform {

namespace {

constexpr size_t kMaxGather = 64;      // SendData texts handed to the kernel in one write
constexpr size_t kSmallMessage = 512;  // fits one segment on any network

}  // namespace

// Waits until the system reports data (or the peer's close), then reads it into
// the loop's one buffer: an idle connection holds no buffer of its own.
void Socket::Impl::StartRead(uint64_t gen) {
  socket.async_wait(asio::socket_base::wait_read,
                    [self = shared_from_this(), gen](const std::error_code& error) {
                      self->OnReadable(gen, error);
                    });
}

void Socket::Impl::OnReadable(uint64_t gen, const std::error_code& error) {
  if (!Alive(gen) || error == asio::error::operation_aborted) return;
  if (error) return EndConnection(error);
  char* buffer = LoopBackend(loop).ReadBuffer();
  const ssize_t bytes = ::recv(socket.native_handle(), buffer, kReadChunk, MSG_DONTWAIT);
  if (bytes > 0) return OnRead(gen, std::string_view(buffer, static_cast<size_t>(bytes)));
  if (bytes == 0) return OnPeerClosed(gen);
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return StartRead(gen);
  EndConnection(std::error_code(errno, asio::error::get_system_category()));
}

void Socket::Impl::OnRead(uint64_t gen, std::string_view bytes) {
  codec.Decode(bytes, received);
  bytes_waiting += bytes.size();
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
  if (!no_delay && (sent_any || send_queue.back().size() > kSmallMessage)) {
    asio::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    no_delay = true;
  }
  sent_any = true;
  if (!writing) StartWrite(generation);
}

void Socket::Impl::StartWrite(uint64_t gen) {
  writing = true;
  std::vector<asio::const_buffer> buffers;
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
  while (!send_queue.empty() && send_queue.front().size() - send_offset <= bytes) {
    bytes -= send_queue.front().size() - send_offset;
    send_offset = 0;
    send_queue.pop_front();
    ++completed;
  }
  send_offset += bytes;
  if (!send_queue.empty()) StartWrite(gen);
  if (completed > 0) Emit({SocketEvent::kSendComplete, gen, static_cast<int32_t>(completed)});
}

std::string Socket::Impl::GetData() {
  AssertLoop();
  std::string text = std::move(received);
  received.clear();
  bytes_waiting = codec.HeldBytes();
  return text;
}

}  // namespace zorvanetic::platform
