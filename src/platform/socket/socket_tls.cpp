// TLS on a connection: the handshake driven by the socket's readiness, then reads and
// writes through the session instead of recv and sendmsg. A plain connection never
// comes here.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <asio/error.hpp>
#include <cerrno>

#include "platform/socket/socket_errors.h"
#include "platform/socket/socket_impl.h"

namespace zorvanetic::platform {

// The connection stays "connecting" until its handshake is done. The first step runs
// from the loop, never inside Connect's completion or Accept's caller, so a failure is
// raised as a new step of the loop.
void Socket::Impl::StartTls(const std::shared_ptr<TlsContext>& context) {
  state = SocketState::kConnecting;
  tls_reused = false;
  // A handshake flight is several records, each its own write: Nagle's algorithm would
  // hold each after the first until the peer's delayed acknowledgement.
  const int on = 1;
  ::setsockopt(descriptor.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  flags.Set(SocketFlag::kNoDelay);
  std::error_code error;
  tls = TlsSession::Start(context, descriptor.Get(), remote_host, remote_port, error);
  if (tls) flags.Set(SocketFlag::kTlsHandshaking);
  const uint64_t gen = generation;
  LoopBackend(loop).RunLater([self = shared_from_this(), gen, error] {
    if (!self->Alive(gen)) return;
    if (!self->tls) return self->EndConnection(error);
    if (self->Has(SocketFlag::kTlsHandshaking)) self->DriveHandshake(gen);
  });
}

void Socket::Impl::DriveHandshake(uint64_t gen) {
  std::error_code error;
  switch (tls->Handshake(error)) {
    case TlsIo::kDone:
      flags.Clear(SocketFlag::kTlsHandshaking);
      tls_reused = tls->Reused();
      state = SocketState::kConnected;
      // What came with the handshake's last flight is read now: no report repeats it.
      flags.Set(SocketFlag::kReadable);
      StartRead(gen);
      return;
    case TlsIo::kWantRead:
      flags.Clear(SocketFlag::kReadable);
      return;
    case TlsIo::kWantWrite:
      if (!Has(SocketFlag::kWatchOut) &&
          LoopBackend(loop).Poller().Change(descriptor.Get(), token,
                                            EPOLLIN | EPOLLRDHUP | EPOLLOUT)) {
        flags.Set(SocketFlag::kWatchOut);
      }
      return;
    default:
      return EndConnection(error);
  }
}

// A read that decrypted less than the buffer stopped because the kernel had no more:
// the next report says when there is.
void Socket::Impl::ReadTls(uint64_t gen, char* buffer) {
  size_t got = 0;
  std::error_code error;
  const TlsIo outcome = tls->Read(buffer, kReadChunk, got, error);
  if (outcome == TlsIo::kWantRead || outcome == TlsIo::kWantWrite) {
    flags.Clear(SocketFlag::kReadable);
  }
  if (got > 0) {
    flags.Clear(SocketFlag::kReading);
    return OnRead(gen, std::string_view(buffer, got));
  }
  switch (outcome) {
    case TlsIo::kClosed:
      flags.Clear(SocketFlag::kReadable);
      flags.Clear(SocketFlag::kReading);
      return OnPeerClosed(gen);
    case TlsIo::kFailed:
      return EndConnection(error);
    default:
      return;
  }
}

// The queued texts go through the session in order; what went is completed from the
// loop as for a plain write, and a full socket waits for room the same way.
void Socket::Impl::WriteTls(uint64_t gen) {
  size_t bytes = 0;
  std::error_code error;
  TlsIo outcome = TlsIo::kDone;
  size_t offset = send_offset;
  for (const std::string& entry : send_queue) {
    size_t written = 0;
    outcome = tls->Write(entry.data() + offset, entry.size() - offset, written, error);
    bytes += written;
    offset = 0;
    if (outcome != TlsIo::kDone) break;
  }
  if (bytes == 0 && (outcome == TlsIo::kWantWrite || outcome == TlsIo::kWantRead)) {
    flags.Begin(SocketFlag::kWriteBlocked);
    if (Has(SocketFlag::kWatchOut)) return;
    constexpr uint32_t kEvents = EPOLLIN | EPOLLRDHUP | EPOLLOUT;
    if (LoopBackend(loop).Poller().Change(descriptor.Get(), token, kEvents)) {
      flags.Set(SocketFlag::kWatchOut);
      return;
    }
    flags.End(SocketFlag::kWriteBlocked);
    error = std::error_code(errno, asio::error::get_system_category());
  }
  LoopBackend(loop).RunLater(
      [self = shared_from_this(), gen, error, bytes] { self->OnWrite(gen, error, bytes); });
}

}  // namespace zorvanetic::platform
