#pragma once

#include <cassert>
#include <cstdint>

namespace zorvanetic::platform {

// One yes-or-no fact about a socket. Settings and the loop's release queue outlive a
// connection; every other flag belongs to the connection or listener of the moment.
enum class SocketFlag : uint32_t {
  // Settings, kept until changed.
  kReusePort = 1u << 0,     // Listen shares the port with other listeners that ask for it
  kAcceptPaused = 1u << 1,  // the listener takes no connection from the kernel's queue
  // Queued with the loop until the stack unwinds, to raise held events then.
  kAwaitingRelease = 1u << 2,

  // The connection's or the listener's.
  kPeerKnown = 1u << 3,        // the peer's address is known
  kConnectPending = 1u << 4,   // the system has not answered the connect yet
  kReadable = 1u << 5,         // reported readable (or closed by the peer), not drained
  kHungUp = 1u << 6,           // the peer's close or an error was reported: read to the end
  kReading = 1u << 7,          // the connection reads as soon as something is reported
  kReadPosted = 1u << 8,       // a read is queued with the loop
  kReadPaused = 1u << 9,       // no read is pending until the held DataArrival is raised
  kWriting = 1u << 10,         // a write is with the kernel or waits for room
  kWriteBlocked = 1u << 11,    // the kernel took no more: writing waits for EPOLLOUT
  kWatchOut = 1u << 12,        // EPOLLOUT is among the events watched
  kNoDelay = 1u << 13,         // Nagle's algorithm is off for this connection
  kSentAny = 1u << 14,         // SendData was called on this connection
  kAcceptable = 1u << 15,      // reported connections waiting, not all taken yet
  kAcceptPosted = 1u << 16,    // taking connections is queued with the loop
  kAcceptHeld = 1u << 17,      // no accept is pending until the held request is raised
  kResting = 1u << 18,         // out of descriptors: waiting before the next accept
  kTlsHandshaking = 1u << 19,  // the TLS handshake is not done: no data event yet
  kSentOnConnect = 1u << 20,   // the first text went out with the connect: its outcome ends both
  kOutbound = 1u << 21,        // the connection is one this socket made (Connect)
  kPeerChecked = 1u << 22,     // whether the peer is a socket of the same loop is known
  kPeerOwn = 1u << 23,         // the peer is an outbound connection of the same loop
};

constexpr uint32_t FlagBit(SocketFlag flag) { return static_cast<uint32_t>(flag); }

// The socket's flags in one word. Reset forgets everything of the connection or
// listener at once, so a new one never starts with a flag the last one left.
// Begin and End mark the steps that must not overlap (a second queued read, a
// second connect outcome): in builds with assertions, a step begun twice or ended
// without having begun stops at once.
class SocketFlags {
 public:
  bool Has(SocketFlag flag) const { return (bits_ & FlagBit(flag)) != 0; }
  void Set(SocketFlag flag, bool on = true) {
    if (on) {
      bits_ |= FlagBit(flag);
    } else {
      bits_ &= ~FlagBit(flag);
    }
  }
  void Clear(SocketFlag flag) { Set(flag, false); }
  void Begin(SocketFlag flag) {
    assert(!Has(flag) && "a socket step begun twice");
    bits_ |= FlagBit(flag);
  }
  void End(SocketFlag flag) {
    assert(Has(flag) && "a socket step ended that had not begun");
    bits_ &= ~FlagBit(flag);
  }
  // Called whenever the connection or listener is closed.
  void Reset() { bits_ &= kKept; }

 private:
  static constexpr uint32_t kKept = FlagBit(SocketFlag::kReusePort) |
                                    FlagBit(SocketFlag::kAcceptPaused) |
                                    FlagBit(SocketFlag::kAwaitingRelease);

  uint32_t bits_ = 0;
};

}  // namespace zorvanetic::platform
