#include "zorvanetic/client/rpc_client_su.h"

namespace zorvanetic {

namespace {
constexpr int32_t kFixedSize = 450;  // twips, both ways
constexpr int32_t kTickMs = 1000;    // one tick of the time-out countdown
}  // namespace

RpcClientSU::RpcClientSU(platform::EventLoop& loop)
    : loop_(loop), WinsockClient(loop), Timer1(loop) {
  WinsockClient.DataArrival.Add([this](int32_t bytes) { WinsockClient_DataArrival(bytes); });
  WinsockClient.SendComplete.Add([this] { WinsockClient_SendComplete(); });
  Timer1.Tick.Add([this] { Timer1_Timer(); });
  UserControl_Initialize();
}

RpcClientSU::~RpcClientSU() = default;

void RpcClientSU::UserControl_Initialize() {
  call_phase_.clear();
  Timer1.SetEnabled(false);
  Timer1.SetInterval(kTickMs);
  SetWidth(kFixedSize);
  SetHeight(kFixedSize);
}

void RpcClientSU::UserControl_Resize() {
  SetWidth(kFixedSize);
  SetHeight(kFixedSize);
}

void RpcClientSU::ClearParameters() { params_.ClearParameters(); }

void RpcClientSU::SetParameterValue(std::string_view name, const Variant& value) {
  params_.SetParameterValue(name, value);
}

std::string RpcClientSU::GetParameterValue(std::string_view name) const {
  return params_.GetParameterValue(name);
}

void RpcClientSU::GetParametersList(TextArray& list) const { params_.GetParametersList(list); }

void RpcClientSU::SetParametersList(const TextArray& list) { params_.SetParametersList(list); }

platform::WireEncoding RpcClientSU::GetWireEncoding() const {
  return WinsockClient.GetWireEncoding();
}

void RpcClientSU::SetWireEncoding(platform::WireEncoding encoding) {
  WinsockClient.SetWireEncoding(encoding);
}

}  // namespace zorvanetic
