/*
 * Declares the object that lets callers of the record interface work on a native RPCDataClass. The
 * adapter shares ownership of the record and keeps no other data of its own, so property values
 * are read from and written to that record. Native gives C++ code the same record without going
 * through the Status-returning members.
 */
#pragma once

#include <memory>

#include "zorvanetic/record/rpc_data_class.h"
#include "zorvanetic/surface/com_object.h"
#include "zorvanetic/surface/rpc_data_class_interface.h"

namespace zorvanetic::surface {

// _RPCDataClass over a native call record.
class RPCDataClassAdapter final : public ComImpl<RPCDataClassInterface> {
 public:
  // Leaving the argument out, or passing null, makes the adapter create its own new record.
  explicit RPCDataClassAdapter(std::shared_ptr<RPCDataClass> record = nullptr);

  Status ServerAddress(std::string* result) override;
  Status ServerListeningPort(int32_t* result) override;
  Status SetServerListeningPort(int32_t value) override;
  Status ClientAddress(std::string* result) override;
  Status ClientPort(int32_t* result) override;
  Status ClientHostName(std::string* result) override;
  Status ServerApplicationName(std::string* result) override;
  Status SetServerApplicationName(const std::string& value) override;
  Status ClientApplicationName(std::string* result) override;
  Status ServerFunctionName(std::string* result) override;
  Status SetServerFunctionName(const std::string& value) override;
  Status FunctionReturnMessage(std::string* result) override;
  Status SetFunctionReturnMessage(const std::string& value) override;
  Status ReceivedStream(std::string* result) override;
  Status SetReceivedStream(const std::string& value) override;
  Status WKA(std::string* result) override;
  Status SetWKA(const std::string& value) override;
  Status ClearParameters() override;
  Status SetParameterValue(std::string& ParamName, Variant& ParamValue) override;
  // Values are delivered through result, which must not be null; the Status tells whether the call
  // succeeded.
  Status GetParameterValue(std::string& ParamName, std::string* result) override;
  Status GetParametersList(TextArray& ParametersList) override;
  Status SetParametersList(TextArray& ParametersList) override;
  Status ParseReceivedData() override;
  Status PrepareMessage(Variant& LocalPort, Variant& LocalHostName, std::string* result) override;
  Status RevertVbCrLf(std::string& TextToRevert, std::string* result) override;
  Status ConvertVbCrLf(std::string& TextToConvert, std::string* result) override;

  // Returns a reference to the member, so copy the pointer if the record must outlive this
  // adapter.
  const std::shared_ptr<RPCDataClass>& Native() const { return record_; }

 private:
  // Set in the constructor and not null from then on. Several adapters may hold the same record.
  std::shared_ptr<RPCDataClass> record_;
};

}  // namespace zorvanetic::surface
