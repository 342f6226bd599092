/*
 * Keeps two process-wide atomic counters that threads may change without a lock; each increase has
 * to be matched by its own decrease.
 */
#include "surface/runtime/module.h"

#include <atomic>

namespace zorvanetic::surface::module {
namespace {
std::atomic<int64_t> live_objects{0};
std::atomic<int64_t> locks{0};
}  // namespace

void ObjectCreated() { ++live_objects; }
void ObjectDestroyed() { --live_objects; }
void Lock() { ++locks; }
void Unlock() { --locks; }
int64_t LiveObjects() { return live_objects.load(); }
int64_t Locks() { return locks.load(); }

}  // namespace zorvanetic::surface::module
