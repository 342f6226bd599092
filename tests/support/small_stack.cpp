/*
 * Runs a callable on a new pthread with the given stack size and joins it before returning, so the
 * reference to the body stays valid for as long as the thread uses it.
 */
#include "support/small_stack.h"

#include <gtest/gtest.h>
#include <pthread.h>

namespace zorvanetic::testing {

namespace {

void* RunBody(void* body) {
  (*static_cast<const std::function<void()>*>(body))();
  return nullptr;
}

}  // namespace

void RunOnSmallStack(const std::function<void()>& body, size_t stack_bytes) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack_bytes), 0);
  pthread_t thread;
  const int created =
      pthread_create(&thread, &attributes, RunBody, const_cast<std::function<void()>*>(&body));
  pthread_attr_destroy(&attributes);
  // Checked after the attributes are destroyed, because a failed ASSERT_EQ returns at once.
  ASSERT_EQ(created, 0);
  pthread_join(thread, nullptr);
}

}  // namespace zorvanetic::testing
