// The gate every socket event passes: no event re-enters its own source, and a
// loop nested too deeply holds the events that no wait on the stack needs.
#include <algorithm>
#include <limits>

#include "platform/socket/socket_errors.h"
#include "platform/socket/socket_impl.h"
#include "platform/socket/socket_loop.h"

namespace zorvanetic::platform {

namespace {

size_t KindIndex(SocketEvent kind) { return static_cast<size_t>(kind); }

int32_t ClampCount(size_t bytes) {
  return static_cast<int32_t>(std::min<size_t>(bytes, std::numeric_limits<int32_t>::max()));
}

}  // namespace

bool Socket::Impl::MustHold(const PendingEvent& event) {
  return !held.empty() || raising[KindIndex(event.kind)] == event.generation ||
         HeldPastLimit(event);
}

bool Socket::Impl::HeldPastLimit(const PendingEvent& event) {
  auto& backend = LoopBackend(loop);
  if (!backend.PastLimit() || backend.Names(owner)) return false;
  if (event.kind == SocketEvent::kConnectionRequest) {
    const std::optional<asio::ip::tcp::endpoint> from =
        ParkedConnections::PeerOf(event.value, loop);
    return !from || !SocketLoop::Of(loop).IsOutboundEnd(*from, this);
  }
  if (Has(SocketFlag::kOutbound)) return false;
  if (!Has(SocketFlag::kPeerChecked)) {
    flags.Set(SocketFlag::kPeerChecked);
    flags.Set(SocketFlag::kPeerOwn,
              Has(SocketFlag::kPeerKnown) && SocketLoop::Of(loop).IsOutboundEnd(peer, this));
  }
  return !Has(SocketFlag::kPeerOwn);
}

void Socket::Impl::MarkOutbound() {
  flags.Set(SocketFlag::kOutbound);
  SocketLoop::Of(loop).AddOutbound(this);
}

void Socket::Impl::Emit(PendingEvent event) {
  if (owner == nullptr) return;
  auto keep_alive = shared_from_this();
  if (MustHold(event)) {
    Hold(std::move(event));
  } else {
    Dispatch(event);
  }
  // Held events may be due now: a wait may have named this socket since they came.
  FlushHeld();
}

// What arrives for a held DataArrival joins it: one event, raised with every byte
// waiting by then.
void Socket::Impl::Hold(PendingEvent event) {
  if (!held.empty()) {
    PendingEvent& last = held.back();
    if (last.kind == event.kind && last.generation == event.generation) {
      if (event.kind == SocketEvent::kDataArrival) return;
      if (event.kind == SocketEvent::kSendComplete) {
        last.value += event.value;
        return;
      }
    }
  }
  held.push_back(std::move(event));
}

void Socket::Impl::FlushHeld() {
  auto keep_alive = shared_from_this();
  while (owner != nullptr && !held.empty()) {
    const PendingEvent& next = held.front();
    if (raising[KindIndex(next.kind)] == next.generation) return;  // raised when that returns
    if (HeldPastLimit(next)) {
      if (!Has(SocketFlag::kAwaitingRelease)) {
        flags.Begin(SocketFlag::kAwaitingRelease);
        SocketLoop::Of(loop).ReleaseLater(weak_from_this());
      }
      return;
    }
    PendingEvent event = std::move(held.front());
    held.pop_front();
    Dispatch(event);
  }
}

void Socket::Impl::DropHeld() {
  for (const PendingEvent& event : held) {
    if (event.kind == SocketEvent::kConnectionRequest && listener) {
      listener->parked.Close(event.value);
    }
  }
  held.clear();  // the flags that waited for them went with the connection (CloseNative)
  ++drops;
}

// Raises one event with its kind marked as running for its connection. The caller
// keeps this Impl alive; the Socket itself may be gone when a handler returns.
void Socket::Impl::Dispatch(const PendingEvent& event) {
  const size_t kind = KindIndex(event.kind);
  const uint64_t outer = raising[kind];
  const uint64_t drops_before = drops;
  raising[kind] = event.generation;
  switch (event.kind) {
    case SocketEvent::kConnectionRequest:
      if (Has(SocketFlag::kAcceptHeld) && event.generation == generation) {
        flags.End(SocketFlag::kAcceptHeld);
        StartAccept(generation);
      }
      RaiseOnBoth(
          [&](SocketArray& a) { return a.ConnectionRequest.Raise(array_index, event.value); },
          [&](Socket& s) { s.ConnectionRequest.Raise(event.value); });
      if (listener) listener->parked.Close(event.value);  // nobody accepted it
      break;
    case SocketEvent::kDataArrival:
      if (Has(SocketFlag::kReadPaused) && event.generation == generation && descriptor.Valid()) {
        flags.End(SocketFlag::kReadPaused);
        StartRead(generation);  // read on eagerly while the handler runs
      }
      if (bytes_waiting > 0 || !received.empty()) {
        const int32_t bytes = ClampCount(bytes_waiting);
        RaiseOnBoth([&](SocketArray& a) { return a.DataArrival.Raise(array_index, bytes); },
                    [&](Socket& s) { s.DataArrival.Raise(bytes); });
      }
      break;
    case SocketEvent::kSendComplete:
      for (int32_t i = 0; i < event.value && owner != nullptr && drops == drops_before; ++i) {
        RaiseOnBoth([&](SocketArray& a) { return a.SendComplete.Raise(array_index); },
                    [&](Socket& s) { s.SendComplete.Raise(); });
      }
      break;
    case SocketEvent::kClose:
      RaiseOnBoth([&](SocketArray& a) { return a.CloseEvent.Raise(array_index); },
                  [&](Socket& s) { s.CloseEvent.Raise(); });
      break;
    case SocketEvent::kError: {
      const Error error = SocketError(event.error);
      RaiseOnBoth([&](SocketArray& a) { return a.ErrorEvent.Raise(array_index, error); },
                  [&](Socket& s) { s.ErrorEvent.Raise(error); });
      break;
    }
  }
  raising[kind] = outer;
}

}  // namespace zorvanetic::platform
