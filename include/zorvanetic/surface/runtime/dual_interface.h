#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "zorvanetic/automation/variant.h"
#include "zorvanetic/export.h"
#include "zorvanetic/surface/runtime/dispatch.h"
#include "zorvanetic/surface/typelib/type_library.h"

namespace zorvanetic::surface {

struct SlotCall;  // one call of a member, as the library's rows take it

// A dual interface: its members are the rows of its table in the type library
// (Info()), each bound to the native object's member it runs. Invoke finds the row
// by dispatch id and kind; the interface's typed methods run the same rows, so both
// ways of calling reach the same code, with the same checks and errors.
class ZORVANETIC_API DualInterface : public Dispatch {
 public:
  Status GetTypeInfo(const InterfaceInfo** info) override;
  Status GetIDsOfNames(std::string_view name, int32_t* dispid) override;
  Status Invoke(int32_t dispid, InvokeKind kind, std::span<Argument> args, Variant* result,
                ErrorInfo* error) override;
  // The error information of the last call that failed with kFailed.
  virtual Status GetErrorInfo(ErrorInfo* info);

  virtual const InterfaceInfo& Info() const = 0;

  // Calls the member in row `slot` of Info(), as Invoke does once it found the row.
  // On success nothing of the object is touched after the member returns, so a
  // member may let the object go (a sink releasing the host's last reference).
  Status InvokeSlot(size_t slot, std::span<Argument> args, Variant* result, ErrorInfo* error);

 protected:
  DualInterface();
  ~DualInterface();
  DualInterface(const DualInterface&) = delete;
  DualInterface& operator=(const DualInterface&) = delete;
  // Names the native object the rows of Info() are bound to.
  void BindTarget(void* target);

 private:
  Status Fail(int32_t number, std::string description, ErrorInfo* error);

  struct ZORVANETIC_HIDDEN Impl;
  std::unique_ptr<Impl> impl_;  // the native object and the last error
};

// A dual interface whose rows run on a native object of type Native, which the object
// that implements the interface names when it is made.
template <typename Native>
class NativeDual : public DualInterface {
 protected:
  ~NativeDual() = default;
  void BindNative(Native& native) { BindTarget(&native); }
};

// Converts a value to an argument type the way a late-bound call does; throws
// 13 (Type mismatch) or 6 (Overflow).
ZORVANETIC_API Variant CoerceArgument(const Variant& value, ValueType type);

}  // namespace zorvanetic::surface
