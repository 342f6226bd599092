/*
 * Keeps the per-loop state that sockets share: one read buffer, a queue of sockets whose events
 * are held back, and a list of outbound connections. ReleaseLater fills the queue; Unwound posts
 * Release, which flushes one live socket per turn and posts itself again while entries remain.
 * WaitNamed flushes chosen sockets ahead of that turn but leaves their entries queued. Queue
 * entries are weak, while outbound ones are raw pointers that must be removed before their socket
 * dies.
 */
#include "platform/socket/socket_loop.h"

#include <sys/socket.h>

#include <algorithm>
#include <asio/post.hpp>

#include "platform/socket/socket_impl.h"

namespace zorvanetic::platform {

SocketLoop& SocketLoop::Of(EventLoop& loop) {
  auto& backend = LoopBackend(loop);
  if (!backend.layer) backend.layer = std::make_unique<SocketLoop>(loop);
  return static_cast<SocketLoop&>(*backend.layer);
}

char* SocketLoop::ReadBuffer() {
  if (!read_buffer_) read_buffer_ = std::make_unique_for_overwrite<char[]>(kReadChunk);
  return read_buffer_.get();
}

void SocketLoop::ReleaseLater(std::weak_ptr<SocketImpl> socket) {
  held_.push_back(std::move(socket));
  LoopBackend(loop_).layer_holds = true;
}

void SocketLoop::WaitNamed(std::initializer_list<EventLoop::WaitKey> keys) {
  // Strong references are gathered before any flush: should a flush lead back to ReleaseLater, its
  // push_back would invalidate the iterators into held_.
  std::vector<std::shared_ptr<SocketImpl>> due;
  for (const std::weak_ptr<SocketImpl>& entry : held_) {
    std::shared_ptr<SocketImpl> socket = entry.lock();
    if (socket && std::find(keys.begin(), keys.end(), socket->owner) != keys.end()) {
      due.push_back(std::move(socket));
    }
  }
  for (const std::shared_ptr<SocketImpl>& socket : due) socket->FlushHeld();
}

void SocketLoop::Unwound() {
  if (held_.empty() || release_posted_) return;
  release_posted_ = true;
  asio::post(LoopBackend(loop_).io, [this] { Release(); });
}

void SocketLoop::Release() {
  release_posted_ = false;
  if (LoopBackend(loop_).PastLimit()) return;  // unwinding below the limit posts again
  // Expired entries cost no turn: with a dead socket, A and B queued, this turn drops the first,
  // flushes A and leaves B. Popping before the flush lets A queue itself again at the back.
  while (!held_.empty()) {
    std::shared_ptr<SocketImpl> socket = held_.front().lock();
    held_.pop_front();
    if (socket) {
      socket->flags.End(SocketFlag::kAwaitingRelease);
      socket->FlushHeld();
      break;
    }
  }
  LoopBackend(loop_).layer_holds = !held_.empty();
  if (!held_.empty() && !release_posted_) {
    release_posted_ = true;
    asio::post(LoopBackend(loop_).io, [this] { Release(); });
  }
}

void SocketLoop::AddOutbound(SocketImpl* socket) {
  socket->outbound_index = outbound_.size();
  outbound_.push_back(socket);
}

// Constant time, without keeping order: removing A from A, B, C moves C to index 0 and leaves C,
// B. The check makes removing an absent socket a no-op, even with a stale index.
void SocketLoop::RemoveOutbound(SocketImpl* socket) {
  const size_t index = socket->outbound_index;
  if (index >= outbound_.size() || outbound_[index] != socket) return;
  outbound_[index] = outbound_.back();
  outbound_[index]->outbound_index = index;
  outbound_.pop_back();
}

namespace {

// An IPv4 address seen through an IPv6 listener is the same address.
asio::ip::address Plain(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  return address;
}

}  // namespace

// Asked of the system each time: a connect in progress has its local address from
// connect() on, and one that moves to the next address gets another.
bool SocketLoop::IsOutboundEnd(const asio::ip::tcp::endpoint& endpoint,
                               const SocketImpl* except) const {
  for (SocketImpl* socket : outbound_) {
    if (socket == except || !socket->descriptor.Valid()) continue;
    asio::ip::tcp::endpoint local;
    socklen_t length = static_cast<socklen_t>(local.capacity());
    if (::getsockname(socket->descriptor.Get(), local.data(), &length) != 0) continue;
    local.resize(length);
    if (local.port() == endpoint.port() && Plain(local.address()) == Plain(endpoint.address())) {
      return true;
    }
  }
  return false;
}

}  // namespace zorvanetic::platform
