#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "zorvanetic/automation/error.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/export.h"
#include "zorvanetic/surface/dispatch.h"
#include "zorvanetic/surface/type_library.h"

namespace zorvanetic::surface {

// One call through Invoke after its arguments were checked and converted to
// their declared types: args[i] holds argument i of the member (present[i] false
// for an omitted optional one); the slot writes by-reference arguments back
// into args and its value into result.
struct SlotCall {
  std::vector<Variant> args;
  std::vector<bool> present;
  Variant result;
};

// The late-bound half of a dual interface, produced from the interface's row of
// the type library: Invoke finds the member by dispatch id and kind, checks and
// converts the arguments, and calls the interface's own virtual method for that
// slot, so both ways of calling reach the same code.
class ZORVANETIC_API DualInterface : public Dispatch {
 public:
  Status GetTypeInfo(const InterfaceInfo** info) override;
  Status GetIDsOfNames(std::string_view name, int32_t* dispid) override;
  Status Invoke(int32_t dispid, InvokeKind kind, std::span<Argument> args, Variant* result,
                ErrorInfo* error) override;
  // The error information of the last call that failed with kFailed.
  virtual Status GetErrorInfo(ErrorInfo* info);

  virtual const InterfaceInfo& Info() const = 0;

 protected:
  ~DualInterface() = default;
  virtual Status CallSlot(size_t slot, SlotCall& call) = 0;

  // Runs `body`, turning an Error into kFailed with its error information.
  template <typename Body>
  Status Guard(Body&& body) {
    try {
      body();
      return Status::kOk;
    } catch (const Error& e) {
      return Fail(e.Number(), e.Description());
    } catch (const std::exception& e) {
      Fail(0, e.what());
      return Status::kUnexpected;
    }
  }
  Status Fail(int32_t number, std::string description);

 private:
  ErrorInfo error_;
};

// Converts a value to an argument type the way a late-bound call does; throws
// 13 (Type mismatch) or 6 (Overflow).
ZORVANETIC_API Variant CoerceArgument(const Variant& value, ValueType type);

}  // namespace zorvanetic::surface
