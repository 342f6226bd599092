/*
 * Declares the class through which a host reaches a native client control. Its interface methods
 * return a Status and hand their values back through pointers or writable references, while the
 * base ControlSite holds the control and sends the events. An object is tied to the event loop
 * given at construction.
 */
#pragma once

#include <memory>

#include "surface/control_site.h"
#include "zorvanetic/client/rpc_client_su.h"
#include "zorvanetic/surface/rpc_client_su_interface.h"

namespace zorvanetic::surface {

// The client control as hosts see it: _RpcClientSU, its events __RpcClientSU
// through advised sinks, and its design-time face.
class RpcClientSUAdapter final
    : public ControlSite<RpcClientSUInterface, RpcClientSU, control_face::Which::kClient> {
 public:
  // Passed to FireEvent with the event names. A dispid identifies a member to its callers, so
  // these values must not change.
  static constexpr int32_t kTimeOutDispid = 1;
  static constexpr int32_t kFunctionReturnedDispid = 2;

  explicit RpcClientSUAdapter(platform::EventLoop& loop);
  ~RpcClientSUAdapter() override;

  Status ClientAddress(std::string* result) override;
  Status ClientPort(int32_t* result) override;
  Status ClientHostName(std::string* result) override;
  Status ServerAddress(std::string* result) override;
  Status SetServerAddress(const std::string& value) override;
  Status ServerListeningPort(int32_t* result) override;
  Status SetServerListeningPort(int32_t value) override;
  Status ServerPort(int32_t* result) override;
  Status ServerHostName(std::string* result) override;
  Status ServerApplicationName(std::string* result) override;
  Status SetServerApplicationName(const std::string& value) override;
  Status ClientApplicationName(std::string* result) override;
  Status SetClientApplicationName(const std::string& value) override;
  Status ServerFunctionName(std::string* result) override;
  Status SetServerFunctionName(const std::string& value) override;
  Status FunctionReturnMessage(std::string* result) override;
  Status ReceivedStream(std::string* result) override;
  Status AnswerTimeOut(int32_t* result) override;
  Status SetAnswerTimeOut(int32_t value) override;
  Status ClearParameters() override;
  Status SetParameterValue(std::string& ParamName, Variant& ParamValue) override;
  Status GetParameterValue(std::string& ParamName, std::string* result) override;
  // The first three may be null, meaning the argument was left out; result may not, and a null
  // there gives kInvalidArgument.
  Status CallFunction(std::string* ServerFunctionName, std::string* ServerApplicationName,
                      bool* noWait, bool* result) override;
  Status GetParametersList(TextArray& ParametersList) override;
  Status SetParametersList(TextArray& ParametersList) override;

  // Writes the id of the __RpcClientSU event interface; a null iid gives kInvalidArgument.
  Status EventInterface(Guid* iid) override;


 private:
};

}  // namespace zorvanetic::surface
