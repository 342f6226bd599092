/*
 * Gives the native RpcClientSU a set of virtual methods that return a Status and pass their values
 * back through pointers. A caller names the server and the function, fills the parameters and runs
 * CallFunction. The answer is then read from the same object through the message, stream and
 * parameter getters, since CallFunction itself hands back only a bool.
 */
#pragma once

#include <cstdint>
#include <string>

#include "zorvanetic/automation/text_array.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/client/rpc_client_su.h"
#include "zorvanetic/export.h"
#include "zorvanetic/surface/runtime/dual_interface.h"
#include "zorvanetic/surface/runtime/ids.h"

namespace zorvanetic::surface {

// _RpcClientSU, the client control's default interface. Its methods stand in slot
// order; each runs its row of the interface's table on the native control.
class ZORVANETIC_API RpcClientSUInterface : public NativeDual<RpcClientSU> {
 public:
  static constexpr Guid kIid = ids::kIRpcClientSU;

  virtual Status ClientAddress(std::string* result);
  virtual Status ClientPort(int32_t* result);
  virtual Status ClientHostName(std::string* result);
  virtual Status ServerAddress(std::string* result);
  virtual Status SetServerAddress(const std::string& value);
  virtual Status ServerListeningPort(int32_t* result);
  virtual Status SetServerListeningPort(int32_t value);
  // ServerPort and ServerHostName have no setter here, unlike ServerListeningPort and
  // ServerAddress, so a host can only read them.
  virtual Status ServerPort(int32_t* result);
  virtual Status ServerHostName(std::string* result);
  virtual Status ServerApplicationName(std::string* result);
  virtual Status SetServerApplicationName(const std::string& value);
  virtual Status ClientApplicationName(std::string* result);
  virtual Status SetClientApplicationName(const std::string& value);
  virtual Status ServerFunctionName(std::string* result);
  virtual Status SetServerFunctionName(const std::string& value);
  virtual Status FunctionReturnMessage(std::string* result);
  virtual Status ReceivedStream(std::string* result);
  virtual Status AnswerTimeOut(int32_t* result);
  virtual Status SetAnswerTimeOut(int32_t value);
  virtual Status ClearParameters();
  // ParamName and ParamValue are non-const references, so the caller must pass variables rather
  // than temporaries.
  virtual Status SetParameterValue(std::string& ParamName, Variant& ParamValue);
  virtual Status GetParameterValue(std::string& ParamName, std::string* result);
  // An omitted optional argument is a null pointer; noWait then counts as false.
  virtual Status CallFunction(std::string* ServerFunctionName, std::string* ServerApplicationName,
                              bool* noWait, bool* result);
  // The list comes back through the argument, as there is no result pointer; SetParametersList
  // takes the same non-const type.
  virtual Status GetParametersList(TextArray& ParametersList);
  virtual Status SetParametersList(TextArray& ParametersList);

  const InterfaceInfo& Info() const final;

 protected:
  // Protected, so code that holds only an interface pointer cannot delete the object through it.
  ~RpcClientSUInterface() = default;
};

}  // namespace zorvanetic::surface
