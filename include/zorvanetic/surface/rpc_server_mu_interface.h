/*
 * Declares the typed, slot-ordered face of the server control, on top of the late-bound calling
 * that DualInterface supplies. A typed call and an Invoke by dispatch id are two routes to the
 * same table rows. Members return a Status, and values come back through the trailing result
 * pointer.
 */
#pragma once

#include <cstdint>
#include <string>

#include "zorvanetic/automation/text_array.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/export.h"
#include "zorvanetic/surface/dual_interface.h"
#include "zorvanetic/surface/ids.h"

namespace zorvanetic::surface {

// _RpcServerMU, the server control's default interface, in slot order. Index is
// the connection's slot number.
class ZORVANETIC_API RpcServerMUInterface : public DualInterface {
 public:
  // Query and ComImpl compare this id to find the interface, so it has to stay paired with this
  // exact member list.
  static constexpr Guid kIid = ids::kIRpcServerMU;

  virtual Status ServerListeningPort(int32_t* result) = 0;
  virtual Status SetServerListeningPort(int32_t value) = 0;
  // Index is a non-const reference, so a C++ caller must pass an int16_t variable; a literal such
  // as 1 does not compile.
  virtual Status ServerAddress(int16_t& Index, std::string* result) = 0;
  virtual Status ClientAddress(int16_t& Index, std::string* result) = 0;
  virtual Status ClientPort(int16_t& Index, int32_t* result) = 0;
  virtual Status ClientHostName(int16_t& Index, std::string* result) = 0;
  virtual Status ServerApplicationName(int16_t& Index, std::string* result) = 0;
  virtual Status SetServerApplicationName(int16_t& Index, const std::string& value) = 0;
  virtual Status ClientApplicationName(int16_t& Index, std::string* result) = 0;
  virtual Status ServerFunctionName(int16_t& Index, std::string* result) = 0;
  virtual Status SetServerFunctionName(int16_t& Index, const std::string& value) = 0;
  virtual Status FunctionReturnMessage(int16_t& Index, std::string* result) = 0;
  virtual Status SetFunctionReturnMessage(int16_t& Index, const std::string& value) = 0;
  virtual Status ReceivedStream(int16_t& Index, std::string* result) = 0;
  virtual Status ClearParameters(int16_t& Index) = 0;
  virtual Status SetParameterValue(int16_t& Index, std::string& ParamName, Variant& ParamValue) = 0;
  virtual Status GetParameterValue(int16_t& Index, std::string& ParamName, std::string* result) = 0;
  virtual Status GetParametersList(int16_t& Index, TextArray& ParametersList) = 0;
  virtual Status SetParametersList(int16_t& Index, TextArray& ParametersList) = 0;
  // Waiting takes no Index, unlike the per-connection members around it.
  virtual Status WaitRequest() = 0;
  virtual Status StopWaiting() = 0;
  virtual Status ReturnFunction(int16_t& Index) = 0;

  const InterfaceInfo& Info() const final;

 protected:
  // Protected and non-virtual, so holders cannot delete through this pointer and must call Release
  // instead.
  ~RpcServerMUInterface() = default;
  Status CallSlot(size_t slot, SlotCall& call) final;
};

}  // namespace zorvanetic::surface
