#pragma once

#include <cstddef>
#include <functional>

namespace zorvanetic::testing {

// A stack small enough that unbounded nesting overflows it at once instead of after
// thousands of levels. Sanitizer builds get more room: their frames are far larger.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr size_t kSmallStack = size_t{2} << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr size_t kSmallStack = size_t{2} << 20;
#else
inline constexpr size_t kSmallStack = size_t{256} << 10;
#endif
#else
inline constexpr size_t kSmallStack = size_t{256} << 10;
#endif

// Runs `body` on a new thread with a stack of `stack_bytes` and waits for it.
void RunOnSmallStack(const std::function<void()>& body, size_t stack_bytes = kSmallStack);

}  // namespace zorvanetic::testing
