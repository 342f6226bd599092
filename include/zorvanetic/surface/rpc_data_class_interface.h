/*
 * Sets out the call record's interface as pure virtual methods for a derived class to implement.
 * Direct callers use the typed methods, while Invoke converts late-bound arguments and comes to
 * the same methods through CallSlot. The record carries state between calls: text given to
 * SetReceivedStream is what ParseReceivedData has to work on, because that method takes no
 * argument.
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

// _RPCDataClass, the call record's default interface, in slot order.
class ZORVANETIC_API RPCDataClassInterface : public DualInterface {
 public:
  static constexpr Guid kIid = ids::kIRPCDataClass;

  virtual Status ServerAddress(std::string* result) = 0;
  virtual Status ServerListeningPort(int32_t* result) = 0;
  virtual Status SetServerListeningPort(int32_t value) = 0;
  virtual Status ClientAddress(std::string* result) = 0;
  virtual Status ClientPort(int32_t* result) = 0;
  virtual Status ClientHostName(std::string* result) = 0;
  virtual Status ServerApplicationName(std::string* result) = 0;
  virtual Status SetServerApplicationName(const std::string& value) = 0;
  virtual Status ClientApplicationName(std::string* result) = 0;
  virtual Status ServerFunctionName(std::string* result) = 0;
  virtual Status SetServerFunctionName(const std::string& value) = 0;
  virtual Status FunctionReturnMessage(std::string* result) = 0;
  virtual Status SetFunctionReturnMessage(const std::string& value) = 0;
  virtual Status ReceivedStream(std::string* result) = 0;
  virtual Status SetReceivedStream(const std::string& value) = 0;
  virtual Status WKA(std::string* result) = 0;
  virtual Status SetWKA(const std::string& value) = 0;
  virtual Status ClearParameters() = 0;
  virtual Status SetParameterValue(std::string& ParamName, Variant& ParamValue) = 0;
  virtual Status GetParameterValue(std::string& ParamName, std::string* result) = 0;
  virtual Status GetParametersList(TextArray& ParametersList) = 0;
  virtual Status SetParametersList(TextArray& ParametersList) = 0;
  virtual Status ParseReceivedData() = 0;
  // LocalPort and LocalHostName are Variants, so converting them to a number and a text is left to
  // the implementation.
  virtual Status PrepareMessage(Variant& LocalPort, Variant& LocalHostName,
                                std::string* result) = 0;
  // Both conversions return their text through result but take the input by non-const reference;
  // pass a copy if the original must stay unchanged.
  virtual Status RevertVbCrLf(std::string& TextToRevert, std::string* result) = 0;
  virtual Status ConvertVbCrLf(std::string& TextToConvert, std::string* result) = 0;

  // Final, so each class derived from this interface reports the same description to Invoke.
  const InterfaceInfo& Info() const final;

 protected:
  ~RPCDataClassInterface() = default;
  Status CallSlot(size_t slot, SlotCall& call) final;
};

}  // namespace zorvanetic::surface
