/*
 * Holds one slot per index and re-raises each socket's events on the array with that index in
 * front, so one set of handlers can serve every element. Create and Destroy must run on the loop
 * thread and keep the slot, the record of used indexes and the count in step. The subscript
 * operator looks up through Find and throws where Find gives null.
 */
#include "zorvanetic/platform/socket_array.h"

#include <utility>

#include "zorvanetic/automation/error.h"

namespace zorvanetic::platform {

SocketArray::SocketArray(EventLoop& loop) : loop_(loop) {}

SocketArray::~SocketArray() = default;

Socket& SocketArray::Create(int32_t index) {
  loop_.AssertOnLoopThread();
  if (index < 0 || index > IndexAllocator::kMaxIndex) throw Error(ErrorCode::kInvalidSocketIndex);
  if (Exists(index)) throw Error(ErrorCode::kSocketIndexInUse);
  // Skipped slots stay null: index 5 in an empty array makes six slots, with 0 to 4 empty.
  if (static_cast<size_t>(index) >= elements_.size()) elements_.resize(index + 1);
  auto socket = std::make_unique<Socket>(loop_);
  // The handlers hold only the index: the array outlives its elements.
  socket->ConnectionRequest.Add([this, index](int32_t id) { ConnectionRequest.Raise(index, id); });
  socket->DataArrival.Add([this, index](int32_t bytes) { DataArrival.Raise(index, bytes); });
  socket->SendComplete.Add([this, index] { SendComplete.Raise(index); });
  socket->CloseEvent.Add([this, index] { CloseEvent.Raise(index); });
  socket->ErrorEvent.Add([this, index](const Error& error) { ErrorEvent.Raise(index, error); });
  elements_[index] = std::move(socket);
  // Index 0 has its own flag; the allocator is told only of indexes from 1 up.
  if (index == 0) {
    has_zero_ = true;
  } else {
    used_.Take(index);
  }
  ++count_;
  // Later growth moves only the pointers, so this reference holds until the element is destroyed.
  return *elements_[index];
}

void SocketArray::Destroy(int32_t index) {
  loop_.AssertOnLoopThread();
  if (!Exists(index)) throw Error(ErrorCode::kNoSuchSocketIndex);
  // Taken out of the array first, so handlers run by its closing see it gone.
  std::unique_ptr<Socket> socket = std::move(elements_[index]);
  if (index == 0) {
    has_zero_ = false;
  } else {
    used_.Release(index);
  }
  --count_;
  // Comes last, so handlers run by the closing also find the count already lowered.
  socket.reset();
}

Socket* SocketArray::Find(int32_t index) {
  // Null means either an index out of range or an empty slot.
  if (index < 0 || static_cast<size_t>(index) >= elements_.size()) return nullptr;
  return elements_[index].get();
}

const Socket* SocketArray::Find(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= elements_.size()) return nullptr;
  return elements_[index].get();
}

Socket& SocketArray::operator[](int32_t index) {
  Socket* socket = Find(index);
  if (socket == nullptr) throw Error(ErrorCode::kNoSuchSocketIndex);
  return *socket;
}

int32_t SocketArray::LowestFreeIndex() const { return used_.LowestFree(); }

int32_t SocketArray::Count() const { return count_; }

}  // namespace zorvanetic::platform
