#pragma once

#include <memory>

#include "surface/sink_list.h"
#include "zorvanetic/server/rpc_server_mu.h"
#include "zorvanetic/surface/com_object.h"
#include "zorvanetic/surface/design_control.h"
#include "zorvanetic/surface/event_source.h"
#include "zorvanetic/surface/rpc_server_mu_interface.h"

namespace zorvanetic::surface {

// The server control as hosts see it: _RpcServerMU, its event __RpcServerMU
// through advised sinks, and its design-time face.
class RpcServerMUAdapter final : public ComImpl<RpcServerMUInterface, EventSource, DesignControl> {
 public:
  static constexpr int32_t kFunctionRequestedDispid = 1;

  explicit RpcServerMUAdapter(platform::EventLoop& loop);
  ~RpcServerMUAdapter() override;

  Status ServerListeningPort(int32_t* result) override;
  Status SetServerListeningPort(int32_t value) override;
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

  Status Advise(Dispatch* sink, uint32_t* cookie) override;
  Status Unadvise(uint32_t cookie) override;
  Status EventInterface(Guid* iid) override;

  Status SetExtent(int32_t width, int32_t height) override;
  Status GetExtent(int32_t* width, int32_t* height) override;
  Status SetUserMode(bool run_time) override;
  Status IsVisible(bool* visible) override;
  Status StatusFlags(int32_t* flags) override;
  Status Save(PropertyBag* bag) override;
  Status Load(const PropertyBag& bag) override;
  Status DrawFace(FaceImage* image) override;

  // The C++ API's view, for hosts that also hold the native control.
  RpcServerMU& Native() { return *control_; }

 private:
  void RaiseFunctionRequested(int16_t& request_id);

  // Raises an event to the sinks. A sink may drop the host's last reference: the
  // object then goes on the loop's next turn, never under the control's own handler.
  void FireEvent(int32_t dispid, std::span<Argument> args);

  platform::EventLoop& loop_;
  std::unique_ptr<RpcServerMU> control_;
  SinkList sinks_;
};

}  // namespace zorvanetic::surface
