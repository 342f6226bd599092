#pragma once

#include <cstdint>
#include <memory>

#include "zorvanetic/export.h"
#include "zorvanetic/platform/event.h"
#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/platform/socket/socket.h"

namespace zorvanetic::platform {

// A control array of sockets indexed by 16-bit numbers (0 to 32767). Elements are
// created and destroyed at run time; the events of every element are raised on
// the array with the element's index. Destroying an element from inside one of
// its own events is safe: the socket is closed at once and freed once the event
// has returned.
class ZORVANETIC_API SocketArray {
 public:
  explicit SocketArray(EventLoop& loop);
  ~SocketArray();
  SocketArray(const SocketArray&) = delete;
  SocketArray& operator=(const SocketArray&) = delete;

  // Throws kSocketIndexInUse when `index` exists, kInvalidSocketIndex outside 0..32767.
  Socket& Create(int32_t index);
  // Throws kNoSuchSocketIndex when `index` does not exist.
  void Destroy(int32_t index);
  Socket* Find(int32_t index);
  const Socket* Find(int32_t index) const;
  // The element; throws kNoSuchSocketIndex when it does not exist.
  Socket& operator[](int32_t index);
  bool Exists(int32_t index) const { return Find(index) != nullptr; }
  // Lowest index >= 1 without an element, or 0 when none is left.
  int32_t LowestFreeIndex() const;
  int32_t Count() const;

  Event<int32_t, int32_t> ConnectionRequest{"Socket ConnectionRequest"};  // index, request id
  Event<int32_t, int32_t> DataArrival{"Socket DataArrival"};              // index, bytes
  Event<int32_t> SendComplete{"Socket SendComplete"};                     // index
  Event<int32_t> CloseEvent{"Socket Close"};                              // index
  Event<int32_t, const Error&> ErrorEvent{"Socket Error"};                // index, error

 private:
  struct ZORVANETIC_HIDDEN Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zorvanetic::platform
