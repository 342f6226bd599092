#include "zorvanetic/platform/socket/socket_array.h"

#include <utility>
#include <vector>

#include "platform/index_allocator.h"
#include "platform/socket/socket_impl.h"
#include "zorvanetic/automation/error.h"

namespace zorvanetic::platform {

struct SocketArray::Impl {
  explicit Impl(EventLoop& loop) : loop(loop) {}

  EventLoop& loop;
  std::vector<std::unique_ptr<Socket>> elements;  // by index, grown on demand
  IndexAllocator used;
  bool has_zero = false;
  int32_t count = 0;
};

SocketArray::SocketArray(EventLoop& loop) : impl_(std::make_unique<Impl>(loop)) {}

SocketArray::~SocketArray() = default;

Socket& SocketArray::Create(int32_t index) {
  impl_->loop.AssertOnLoopThread();
  if (index < 0 || index > IndexAllocator::kMaxIndex) throw Error(ErrorCode::kInvalidSocketIndex);
  if (Exists(index)) throw Error(ErrorCode::kSocketIndexInUse);
  if (static_cast<size_t>(index) >= impl_->elements.size()) impl_->elements.resize(index + 1);
  auto socket = std::make_unique<Socket>(impl_->loop);
  // The element raises each event on the array first, then on its own handlers: no
  // forwarding handlers per element (they cost an idle connection more than the rest).
  socket->impl_->array = this;
  socket->impl_->array_index = index;
  impl_->elements[index] = std::move(socket);
  if (index == 0) {
    impl_->has_zero = true;
  } else {
    impl_->used.Take(index);
  }
  ++impl_->count;
  return *impl_->elements[index];
}

void SocketArray::Destroy(int32_t index) {
  impl_->loop.AssertOnLoopThread();
  if (!Exists(index)) throw Error(ErrorCode::kNoSuchSocketIndex);
  // Taken out of the array first, so handlers run by its closing see it gone.
  std::unique_ptr<Socket> socket = std::move(impl_->elements[index]);
  if (index == 0) {
    impl_->has_zero = false;
  } else {
    impl_->used.Release(index);
  }
  --impl_->count;
  socket.reset();
}

Socket* SocketArray::Find(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= impl_->elements.size()) return nullptr;
  return impl_->elements[index].get();
}

const Socket* SocketArray::Find(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= impl_->elements.size()) return nullptr;
  return impl_->elements[index].get();
}

Socket& SocketArray::operator[](int32_t index) {
  Socket* socket = Find(index);
  if (socket == nullptr) throw Error(ErrorCode::kNoSuchSocketIndex);
  return *socket;
}

int32_t SocketArray::LowestFreeIndex() const { return impl_->used.LowestFree(); }

int32_t SocketArray::Count() const { return impl_->count; }

}  // namespace zorvanetic::platform
