#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <cerrno>
#include <limits>

#include "platform/socket/socket_errors.h"
#include "platform/socket/socket_impl.h"
#include "platform/socket/socket_loop.h"

namespace zorvanetic::platform {

namespace {

constexpr size_t kMaxGather = 64;      // SendData texts handed to the kernel in one write
constexpr size_t kSmallMessage = 512;  // fits one segment on any network

std::error_code SystemError(int error) {
  return std::error_code(error, asio::error::get_system_category());
}

}  // namespace

// Reads once the system has reported data (or the peer's close) into the loop's one
// buffer: an idle connection holds no buffer of its own. What was reported before
// the read was wanted is read from the loop, not inside the caller.
void Socket::Impl::StartRead(uint64_t gen) {
  flags.Set(SocketFlag::kReading);
  if (!Has(SocketFlag::kReadable) || Has(SocketFlag::kReadPosted)) return;
  flags.Begin(SocketFlag::kReadPosted);
  LoopBackend(loop).RunLater([self = shared_from_this(), gen] {
    if (!self->Alive(gen)) return;  // closed meanwhile: the flag went with the connection
    self->flags.End(SocketFlag::kReadPosted);
    self->ReadReported(gen);
  });
}

// A read that fills the buffer may have left bytes behind; a shorter one took all
// there was, unless the peer's close came with it (no further report would tell).
void Socket::Impl::ReadReported(uint64_t gen) {
  if (!Alive(gen) || !Has(SocketFlag::kReading) || !Has(SocketFlag::kReadable)) return;
  char* buffer = SocketLoop::Of(loop).ReadBuffer();
  if (tls) return ReadTls(gen, buffer);
  ssize_t bytes;
  do {
    bytes = ::recv(descriptor.Get(), buffer, kReadChunk, MSG_DONTWAIT);
  } while (bytes < 0 && errno == EINTR);
  if (bytes > 0) {
    if (static_cast<size_t>(bytes) < kReadChunk && !Has(SocketFlag::kHungUp)) {
      flags.Clear(SocketFlag::kReadable);
    }
    flags.Clear(SocketFlag::kReading);
    return OnRead(gen, std::string_view(buffer, static_cast<size_t>(bytes)));
  }
  if (bytes == 0) {
    flags.Clear(SocketFlag::kReadable);
    flags.Clear(SocketFlag::kReading);
    return OnPeerClosed(gen);
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK) {
    flags.Clear(SocketFlag::kReadable);
    return;
  }
  EndConnection(SystemError(errno));
}

void Socket::Impl::OnRead(uint64_t gen, std::string_view bytes) {
  codec.Decode(bytes, received);
  bytes_waiting += bytes.size();
  PendingEvent arrival{SocketEvent::kDataArrival, gen};
  if (MustHold(arrival)) {
    // Reading stops until the held event is raised, so a peer that floods a busy
    // connection is held back by TCP instead of filling memory.
    flags.Begin(SocketFlag::kReadPaused);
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
  if (state == SocketState::kClosing) return;  // its close event was raised already
  state = SocketState::kClosing;               // from now on the close counts as raised
  Emit({SocketEvent::kClose, gen});
}

void Socket::Impl::SendData(std::string_view text) {
  AssertLoop();
  if ((state != SocketState::kConnected && state != SocketState::kClosing) || !descriptor.Valid()) {
    throw Error(ErrorCode::kWrongSocketState);
  }
  QueueText(text);
  if (!Has(SocketFlag::kWriting)) WriteQueued(generation);
}

void Socket::Impl::QueueText(std::string_view text) {
  send_queue.push_back(codec.Encode(text));
  // Nagle's algorithm only ever delays a write that follows unacknowledged data: a
  // connection that sends one small message never needs it off. It is turned off
  // (once) for a second message or a large one.
  if (!Has(SocketFlag::kNoDelay) &&
      (Has(SocketFlag::kSentAny) || send_queue.back().size() > kSmallMessage)) {
    const int on = 1;
    ::setsockopt(descriptor.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    flags.Begin(SocketFlag::kNoDelay);
  }
  flags.Set(SocketFlag::kSentAny);
}

ssize_t Socket::Impl::WriteSome() {
  iovec pieces[kMaxGather];
  size_t count = 0;
  size_t offset = send_offset;
  for (const std::string& entry : send_queue) {
    pieces[count].iov_base = const_cast<char*>(entry.data()) + offset;
    pieces[count].iov_len = entry.size() - offset;
    offset = 0;
    if (++count == kMaxGather) break;
  }
  msghdr message{};
  message.msg_iov = pieces;
  message.msg_iovlen = count;
  ssize_t written;
  do {
    written = ::sendmsg(descriptor.Get(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (written < 0 && errno == EINTR);
  return written;
}

// The kernel takes what it can at once; the outcome is completed from the loop, so
// SendComplete never comes inside SendData. When it takes nothing, writing waits
// for the system to report room (EPOLLOUT is watched from the first such time on).
void Socket::Impl::WriteQueued(uint64_t gen) {
  flags.Set(SocketFlag::kWriting);
  if (tls) return WriteTls(gen);
  const ssize_t written = WriteSome();
  if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    flags.Begin(SocketFlag::kWriteBlocked);
    if (Has(SocketFlag::kWatchOut)) return;
    constexpr uint32_t kEvents = EPOLLIN | EPOLLRDHUP | EPOLLOUT;
    if (LoopBackend(loop).Poller().Change(descriptor.Get(), token, kEvents)) {
      flags.Set(SocketFlag::kWatchOut);
      return;
    }
    flags.End(SocketFlag::kWriteBlocked);  // no report would come: the write fails
  }
  const std::error_code error = written < 0 ? SystemError(errno) : std::error_code();
  const size_t bytes = written < 0 ? 0 : static_cast<size_t>(written);
  LoopBackend(loop).RunLater(
      [self = shared_from_this(), gen, error, bytes] { self->OnWrite(gen, error, bytes); });
}

void Socket::Impl::OnWrite(uint64_t gen, const std::error_code& error, size_t bytes) {
  if (!Alive(gen)) return;
  flags.Clear(SocketFlag::kWriting);
  if (error) return EndConnection(error);
  size_t completed = 0;
  while (!send_queue.empty() && send_queue.front().size() - send_offset <= bytes) {
    bytes -= send_queue.front().size() - send_offset;
    send_offset = 0;
    send_queue.pop_front();
    ++completed;
  }
  send_offset += bytes;
  if (!send_queue.empty()) WriteQueued(gen);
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
