#pragma once

#include <cstdint>
#include <string>

#include "zorvanetic/surface/com_object.h"
#include "zorvanetic/surface/dual_interface.h"

// Small adapters from a checked SlotCall to a dual interface's typed methods.
namespace zorvanetic::surface::slots {

template <typename I, typename R>
Status Get(I* self, Status (I::*fn)(R*), SlotCall& call) {
  R value{};
  Status status = (self->*fn)(&value);
  if (Succeeded(status)) call.result = Variant(std::move(value));
  return status;
}

template <typename I>
Status PutText(I* self, Status (I::*fn)(const std::string&), SlotCall& call) {
  return (self->*fn)(call.args.back().AsText());
}

template <typename I>
Status PutInt32(I* self, Status (I::*fn)(int32_t), SlotCall& call) {
  return (self->*fn)(call.args.back().AsInt32());
}

// Members whose first argument is Index (16-bit, by reference).
template <typename I, typename R>
Status GetAt(I* self, Status (I::*fn)(int16_t&, R*), SlotCall& call) {
  int16_t index = call.args[0].AsInt16();
  R value{};
  Status status = (self->*fn)(index, &value);
  call.args[0] = Variant(index);
  if (Succeeded(status)) call.result = Variant(std::move(value));
  return status;
}

template <typename I>
Status PutTextAt(I* self, Status (I::*fn)(int16_t&, const std::string&), SlotCall& call) {
  int16_t index = call.args[0].AsInt16();
  Status status = (self->*fn)(index, call.args[1].AsText());
  call.args[0] = Variant(index);
  return status;
}

inline std::string TakeText(const SlotCall& call, size_t i) { return call.args[i].AsText(); }

// An interface result handed out as a counted reference, moved into the call's result.
inline void SetObjectResult(SlotCall& call, Unknown* unknown) {
  call.result = Variant(ObjectOf(unknown));
  if (unknown != nullptr) unknown->Release();
}

}  // namespace zorvanetic::surface::slots
