#pragma once

#include <cstdint>

// Counts that decide whether the library may be unloaded.
namespace zorvanetic::surface::module {

void ObjectCreated();
void ObjectDestroyed();
void Lock();
void Unlock();
int64_t LiveObjects();
int64_t Locks();

}  // namespace zorvanetic::surface::module
