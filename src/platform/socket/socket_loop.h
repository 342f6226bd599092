#pragma once

#include <cstddef>
#include <deque>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/event_loop_impl.h"
#include "platform/socket/socket_impl.h"

namespace zorvanetic::platform {

// What the sockets of one loop share: the sockets whose events wait for the stack to
// unwind below kMaxNesting, and the connections the loop's own sockets made. The
// loop knows none of it: it tells this layer when a wait nested past the limit names
// what it waits for (a socket's key is its address) and when the stack has unwound.
// Loop thread only.
class SocketLoop final : public NestingLayer {
 public:
  explicit SocketLoop(EventLoop& loop) : loop_(loop) {}
  // The layer of `loop`, made when first needed.
  static SocketLoop& Of(EventLoop& loop);

  // One read buffer for every socket of the loop: a socket reads into it only when
  // the system reports data, and decodes it at once.
  char* ReadBuffer();

  // A socket whose held events are to be delivered once the stack has unwound.
  void ReleaseLater(std::weak_ptr<SocketImpl> socket);

  // The connections this loop's sockets made (Connect), which a nested run delivers
  // however deep (their number is the host's); a connection accepted from one of
  // them is the host's own on both ends.
  void AddOutbound(SocketImpl* socket);
  void RemoveOutbound(SocketImpl* socket);
  bool IsOutboundEnd(const asio::ip::tcp::endpoint& endpoint, const SocketImpl* except) const;

  // NestingLayer: delivers what is held for the sockets a wait nested
  // past the limit names; queues the release of the rest once the stack has unwound.
  void WaitNamed(std::initializer_list<EventLoop::WaitKey> keys) override;
  void Unwound() override;

 private:
  // Delivers the held events of one socket per turn, in the order they were held,
  // as long as the run delivering them is not nested too deeply itself.
  void Release();

  EventLoop& loop_;
  std::unique_ptr<char[]> read_buffer_;
  std::deque<std::weak_ptr<SocketImpl>> held_;  // sockets with events held past the nesting
  bool release_posted_ = false;
  std::vector<SocketImpl*> outbound_;  // each knows its index (outbound_index)
};

}  // namespace zorvanetic::platform
