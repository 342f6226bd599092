/*
 * Lets a host run the server control and answer its connections through virtual methods that
 * return a Status. The listening port, WaitRequest and StopWaiting concern the control as a whole;
 * the other methods pick one connection's call record by Index. A host sets the port, starts
 * waiting, takes the slot number from FunctionRequested, reads the request, stores the answer and
 * ends with ReturnFunction.
 */
#pragma once

#include <cstdint>
#include <string>

#include "zorvanetic/automation/text_array.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/export.h"
#include "zorvanetic/server/rpc_server_mu.h"
#include "zorvanetic/surface/runtime/dual_interface.h"
#include "zorvanetic/surface/runtime/ids.h"

namespace zorvanetic::surface {

// _RpcServerMU, the server control's default interface. Its methods stand in slot
// order; each runs its row of the interface's table on the native control. Index is
// the connection's slot number.
class ZORVANETIC_API RpcServerMUInterface : public NativeDual<RpcServerMU> {
 public:
  static constexpr Guid kIid = ids::kIRpcServerMU;

  virtual Status ServerListeningPort(int32_t* result);
  // The native setter only stores the number, so set the port before WaitRequest.
  virtual Status SetServerListeningPort(int32_t value);
  // Index is a non-const reference, so a literal such as 1 or an int32_t variable does not bind;
  // pass an int16_t variable. Slot numbers fit, as the default ceiling of 32767 is the largest
  // int16_t.
  virtual Status ServerAddress(int16_t& Index, std::string* result);
  virtual Status ClientAddress(int16_t& Index, std::string* result);
  virtual Status ClientPort(int16_t& Index, int32_t* result);
  virtual Status ClientHostName(int16_t& Index, std::string* result);
  virtual Status ServerApplicationName(int16_t& Index, std::string* result);
  virtual Status SetServerApplicationName(int16_t& Index, const std::string& value);
  virtual Status ClientApplicationName(int16_t& Index, std::string* result);
  virtual Status ServerFunctionName(int16_t& Index, std::string* result);
  virtual Status SetServerFunctionName(int16_t& Index, const std::string& value);
  virtual Status FunctionReturnMessage(int16_t& Index, std::string* result);
  virtual Status SetFunctionReturnMessage(int16_t& Index, const std::string& value);
  virtual Status ReceivedStream(int16_t& Index, std::string* result);
  virtual Status ClearParameters(int16_t& Index);
  virtual Status SetParameterValue(int16_t& Index, std::string& ParamName, Variant& ParamValue);
  virtual Status GetParameterValue(int16_t& Index, std::string& ParamName, std::string* result);
  virtual Status GetParametersList(int16_t& Index, TextArray& ParametersList);
  virtual Status SetParametersList(int16_t& Index, TextArray& ParametersList);
  virtual Status WaitRequest();
  virtual Status StopWaiting();
  // Unlike the native per-connection members, which fail with 5 when no record is held, the native
  // ReturnFunction never fails.
  virtual Status ReturnFunction(int16_t& Index);

  const InterfaceInfo& Info() const final;

 protected:
  ~RpcServerMUInterface() = default;
};

}  // namespace zorvanetic::surface
