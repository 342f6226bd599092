#pragma once

#include <utility>

namespace zorvanetic::platform {

// A descriptor of this layer's own, closed when it goes. Closing it also takes it
// out of every epoll set it is in: the layer never duplicates its descriptors.
class UniqueDescriptor {
 public:
  UniqueDescriptor() = default;
  explicit UniqueDescriptor(int descriptor) : descriptor_(descriptor) {}
  ~UniqueDescriptor() { Close(); }
  UniqueDescriptor(UniqueDescriptor&& other) noexcept
      : descriptor_(std::exchange(other.descriptor_, -1)) {}
  UniqueDescriptor& operator=(UniqueDescriptor&& other) noexcept {
    if (this != &other) {
      Close();
      descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
  }

  int Get() const { return descriptor_; }
  bool Valid() const { return descriptor_ >= 0; }
  void Close();

 private:
  int descriptor_ = -1;
};

// A new TCP socket of `family`: non-blocking and close-on-exec from the start (one
// system call, no fcntl or ioctl after it). -1 with errno set on failure.
int OpenNativeSocket(int family);

}  // namespace zorvanetic::platform
