/*
 * Declares the adapter that presents the native server control to hosts. ControlSite supplies the
 * shared control behaviour, and this class adds the server's own properties, methods and event.
 * Calls that concern one request take an Index, while the listening port, WaitRequest and
 * StopWaiting concern the control as a whole. The event runs the other way, from the control
 * through RaiseFunctionRequested to the sinks.
 */
#pragma once

#include <memory>

#include "surface/control_site.h"
#include "zorvanetic/server/rpc_server_mu.h"
#include "zorvanetic/surface/rpc_server_mu_interface.h"

namespace zorvanetic::surface {

// The server control as hosts see it: _RpcServerMU, its event __RpcServerMU
// through advised sinks, and its design-time face.
class RpcServerMUAdapter final
    : public ControlSite<RpcServerMUInterface, RpcServerMU, control_face::Which::kServer> {
 public:
  // Sent along with the name "FunctionRequested" when the event fires.
  static constexpr int32_t kFunctionRequestedDispid = 1;

  explicit RpcServerMUAdapter(platform::EventLoop& loop);
  // Unsubscribes from the control's event, since the handler refers to this adapter.
  ~RpcServerMUAdapter() override;

  Status ServerListeningPort(int32_t* result) override;
  Status SetServerListeningPort(int32_t value) override;
  // Index is a non-const reference because the interface passes it by reference; callers need an
  // int16_t variable, not a literal.
  Status ServerAddress(int16_t& Index, std::string* result) override;
  Status ClientAddress(int16_t& Index, std::string* result) override;
  Status ClientPort(int16_t& Index, int32_t* result) override;
  Status ClientHostName(int16_t& Index, std::string* result) override;
  Status ServerApplicationName(int16_t& Index, std::string* result) override;
  Status SetServerApplicationName(int16_t& Index, const std::string& value) override;
  Status ClientApplicationName(int16_t& Index, std::string* result) override;
  Status ServerFunctionName(int16_t& Index, std::string* result) override;
  Status SetServerFunctionName(int16_t& Index, const std::string& value) override;
  Status FunctionReturnMessage(int16_t& Index, std::string* result) override;
  Status SetFunctionReturnMessage(int16_t& Index, const std::string& value) override;
  Status ReceivedStream(int16_t& Index, std::string* result) override;
  Status ClearParameters(int16_t& Index) override;
  Status SetParameterValue(int16_t& Index, std::string& ParamName, Variant& ParamValue) override;
  Status GetParameterValue(int16_t& Index, std::string& ParamName, std::string* result) override;
  Status GetParametersList(int16_t& Index, TextArray& ParametersList) override;
  Status SetParametersList(int16_t& Index, TextArray& ParametersList) override;
  Status WaitRequest() override;
  Status StopWaiting() override;
  Status ReturnFunction(int16_t& Index) override;

  // Reports the id of the event interface, not of the interface this class implements.
  Status EventInterface(Guid* iid) override;



 private:
  // request_id is both input and output: it holds the sink's number afterwards if the sink left an
  // Int16 there.
  void RaiseFunctionRequested(int16_t& request_id);

};

}  // namespace zorvanetic::surface
