/*
 * Declares the client control's calls as pure virtual methods, which a derived class implements.
 * Early-bound callers use them directly; late-bound callers go through DualInterface::Invoke,
 * which checks and converts the arguments before CallSlot passes them to the same methods. Both
 * kinds of caller therefore share one implementation and one Status convention.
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

// _RpcClientSU, the client control's default interface, in slot order.
class ZORVANETIC_API RpcClientSUInterface : public DualInterface {
 public:
  static constexpr Guid kIid = ids::kIRpcClientSU;

  // Inserting, removing or moving a method changes the slots of those after it, which breaks
  // callers built against the old order.
  virtual Status ClientAddress(std::string* result) = 0;
  virtual Status ClientPort(int32_t* result) = 0;
  virtual Status ClientHostName(std::string* result) = 0;
  virtual Status ServerAddress(std::string* result) = 0;
  virtual Status SetServerAddress(const std::string& value) = 0;
  virtual Status ServerListeningPort(int32_t* result) = 0;
  virtual Status SetServerListeningPort(int32_t value) = 0;
  virtual Status ServerPort(int32_t* result) = 0;
  virtual Status ServerHostName(std::string* result) = 0;
  virtual Status ServerApplicationName(std::string* result) = 0;
  virtual Status SetServerApplicationName(const std::string& value) = 0;
  virtual Status ClientApplicationName(std::string* result) = 0;
  virtual Status SetClientApplicationName(const std::string& value) = 0;
  virtual Status ServerFunctionName(std::string* result) = 0;
  virtual Status SetServerFunctionName(const std::string& value) = 0;
  virtual Status FunctionReturnMessage(std::string* result) = 0;
  virtual Status ReceivedStream(std::string* result) = 0;
  virtual Status AnswerTimeOut(int32_t* result) = 0;
  virtual Status SetAnswerTimeOut(int32_t value) = 0;
  virtual Status ClearParameters() = 0;
  // Both arguments are non-const references, so an implementation can change them and a late-bound
  // call has to write them back.
  virtual Status SetParameterValue(std::string& ParamName, Variant& ParamValue) = 0;
  virtual Status GetParameterValue(std::string& ParamName, std::string* result) = 0;
  // An omitted optional argument is a null pointer; noWait then counts as false.
  virtual Status CallFunction(std::string* ServerFunctionName, std::string* ServerApplicationName,
                              bool* noWait, bool* result) = 0;
  virtual Status GetParametersList(TextArray& ParametersList) = 0;
  virtual Status SetParametersList(TextArray& ParametersList) = 0;

  const InterfaceInfo& Info() const final;

 protected:
  ~RpcClientSUInterface() = default;
  // Optional arguments of CallFunction need care here: where present[i] is false the method
  // expects a null pointer, not an empty value. By-reference arguments go back into call.args and
  // the method's value into call.result.
  Status CallSlot(size_t slot, SlotCall& call) final;
};

}  // namespace zorvanetic::surface
