#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "zorvanetic/automation/variant.h"
#include "zorvanetic/export.h"
#include "zorvanetic/surface/runtime/ids.h"
#include "zorvanetic/surface/runtime/unknown.h"

namespace zorvanetic::surface {

struct InterfaceInfo;

// How a member is reached through Invoke. A caller may combine kMethod and
// kPropertyGet, as late-binding callers do when they cannot tell the two apart.
enum class InvokeKind : uint32_t {
  kMethod = 1,
  kPropertyGet = 2,
  kPropertyPut = 4,
  kPropertyPutRef = 8,
};
constexpr InvokeKind operator|(InvokeKind a, InvokeKind b) {
  return static_cast<InvokeKind>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr bool Has(InvokeKind set, InvokeKind flag) {
  return (static_cast<uint32_t>(set) & static_cast<uint32_t>(flag)) != 0;
}

// One argument of Invoke, in declared order (a property's new value comes last).
// A by-reference argument points at the caller's variable, which the member may
// write back; a missing one stands for an omitted optional argument.
struct Argument {
  Variant value;
  Variant* ref = nullptr;
  bool missing = false;

  static Argument ByValue(Variant v) { return Argument{std::move(v), nullptr, false}; }
  static Argument ByRef(Variant* target) { return Argument{Variant(), target, false}; }
  static Argument Missing() { return Argument{Variant(), nullptr, true}; }

  const Variant& Get() const { return ref != nullptr ? *ref : value; }
};

// A late-bound interface: members found by name or dispatch id and called with
// a list of variants.
class ZORVANETIC_API Dispatch : public Unknown {
 public:
  static constexpr Guid kIid = ids::kDispatch;

  // The type information of the object's interface.
  virtual Status GetTypeInfo(const InterfaceInfo** info) = 0;
  // The dispatch id of a member, matched without regard to case.
  virtual Status GetIDsOfNames(std::string_view name, int32_t* dispid) = 0;
  // Calls a member. `result` and `error` may be null. On kFailed, `error` holds
  // the error number and description.
  virtual Status Invoke(int32_t dispid, InvokeKind kind, std::span<Argument> args, Variant* result,
                        ErrorInfo* error) = 0;

 protected:
  ~Dispatch() = default;
};

}  // namespace zorvanetic::surface
