// The per-connection members: each forwards to the record of the connection on slot
// Index, so a number without a held record fails with error 5.
#include "server/rpc_server_mu_impl.h"
#include "zorvanetic/server/rpc_server_mu.h"

namespace zorvanetic {

// Record makes the record on first use while it is still due, so a connection that was accepted
// but has sent nothing has one too. Slot 0, the listener, and negative numbers throw.
std::string RpcServerMU::ServerAddress(int16_t Index) {
  return impl_->Record(Index)->ServerAddress();
}

std::string RpcServerMU::ClientAddress(int16_t Index) {
  return impl_->Record(Index)->ClientAddress();
}

int32_t RpcServerMU::ClientPort(int16_t Index) { return impl_->Record(Index)->ClientPort(); }

std::string RpcServerMU::ClientHostName(int16_t Index) {
  return impl_->Record(Index)->ClientHostName();
}

std::string RpcServerMU::ServerApplicationName(int16_t Index) {
  return impl_->Record(Index)->ServerApplicationName();
}

void RpcServerMU::SetServerApplicationName(int16_t Index, std::string name) {
  impl_->Record(Index)->SetServerApplicationName(std::move(name));
}

// An announced request keeps its record after the client closes, so the look-up still succeeds
// until ReturnFunction.
std::string RpcServerMU::ClientApplicationName(int16_t Index) {
  return impl_->Record(Index)->ClientApplicationName();
}

std::string RpcServerMU::ServerFunctionName(int16_t Index) {
  return impl_->Record(Index)->ServerFunctionName();
}

void RpcServerMU::SetServerFunctionName(int16_t Index, std::string name) {
  impl_->Record(Index)->SetServerFunctionName(std::move(name));
}

std::string RpcServerMU::FunctionReturnMessage(int16_t Index) {
  return impl_->Record(Index)->FunctionReturnMessage();
}

// Must come before ReturnFunction, which composes the answer from this record and then drops it; a
// later call throws, or reaches a newcomer's record if the slot was taken again. Size is not
// checked here: the composed answer is measured against MaxHeldBytes.
void RpcServerMU::SetFunctionReturnMessage(int16_t Index, std::string text) {
  impl_->Record(Index)->SetFunctionReturnMessage(std::move(text));
}

// Returned by value, so the host's text outlasts the record; HeldBytes does not count it.
std::string RpcServerMU::ReceivedStream(int16_t Index) {
  return impl_->Record(Index)->ReceivedStream();
}

void RpcServerMU::ClearParameters(int16_t Index) { impl_->Record(Index)->ClearParameters(); }

void RpcServerMU::SetParameterValue(int16_t Index, std::string_view name, const Variant& value) {
  impl_->Record(Index)->SetParameterValue(name, value);
}

std::string RpcServerMU::GetParameterValue(int16_t Index, std::string_view name) {
  return impl_->Record(Index)->GetParameterValue(name);
}

void RpcServerMU::GetParametersList(int16_t Index, TextArray& list) {
  impl_->Record(Index)->GetParametersList(list);
}

// The shared pointer from Record lives to the end of the statement, so the record outlasts the
// call even if its slot is dropped meanwhile.
void RpcServerMU::SetParametersList(int16_t Index, const TextArray& list) {
  impl_->Record(Index)->SetParametersList(list);
}

}  // namespace zorvanetic
