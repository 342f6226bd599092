/*
 * Exposes one call record: who is calling whom, the function and its parameters, and the text that
 * travels between them. For an incoming message the text is stored with SetReceivedStream,
 * ParseReceivedData works on what the record holds, and the getters give the outcome.
 * PrepareMessage goes the other way and hands back a text.
 */
#pragma once

#include <cstdint>
#include <string>

#include "zorvanetic/automation/text_array.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/export.h"
#include "zorvanetic/record/rpc_data_class.h"
#include "zorvanetic/surface/runtime/dual_interface.h"
#include "zorvanetic/surface/runtime/ids.h"

namespace zorvanetic::surface {

// _RPCDataClass, the call record's default interface. Its methods stand in slot
// order; each runs its row of the interface's table on the native record.
class ZORVANETIC_API RPCDataClassInterface : public NativeDual<RPCDataClass> {
 public:
  static constexpr Guid kIid = ids::kIRPCDataClass;

  virtual Status ServerAddress(std::string* result);
  virtual Status ServerListeningPort(int32_t* result);
  virtual Status SetServerListeningPort(int32_t value);
  // The client's address, port and host name have no setter here, so a host can read them but not
  // change them through this interface.
  virtual Status ClientAddress(std::string* result);
  virtual Status ClientPort(int32_t* result);
  virtual Status ClientHostName(std::string* result);
  virtual Status ServerApplicationName(std::string* result);
  virtual Status SetServerApplicationName(const std::string& value);
  virtual Status ClientApplicationName(std::string* result);
  virtual Status ServerFunctionName(std::string* result);
  virtual Status SetServerFunctionName(const std::string& value);
  virtual Status FunctionReturnMessage(std::string* result);
  virtual Status SetFunctionReturnMessage(const std::string& value);
  virtual Status ReceivedStream(std::string* result);
  virtual Status SetReceivedStream(const std::string& value);
  virtual Status WKA(std::string* result);
  virtual Status SetWKA(const std::string& value);
  virtual Status ClearParameters();
  virtual Status SetParameterValue(std::string& ParamName, Variant& ParamValue);
  virtual Status GetParameterValue(std::string& ParamName, std::string* result);
  virtual Status GetParametersList(TextArray& ParametersList);
  virtual Status SetParametersList(TextArray& ParametersList);
  // Takes no text argument, so the received stream has to be in the record before this call.
  virtual Status ParseReceivedData();
  // The local port and host name are supplied with each call, as Variants, while the message comes
  // back in result.
  virtual Status PrepareMessage(Variant& LocalPort, Variant& LocalHostName, std::string* result);
  virtual Status RevertVbCrLf(std::string& TextToRevert, std::string* result);
  virtual Status ConvertVbCrLf(std::string& TextToConvert, std::string* result);

  const InterfaceInfo& Info() const final;

 protected:
  ~RPCDataClassInterface() = default;
};

}  // namespace zorvanetic::surface
