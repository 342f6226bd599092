#pragma once

#include <string>

#include "zorvanetic/record/rpc_data_class.h"

namespace zorvanetic::testing {

// Everything a parse of a request writes into a record, as the host can read it, in one text.
inline std::string ParsedFields(const RPCDataClass& r) {
  std::string out = r.ReceivedVersion() + "|" + r.ClientAddress() + "|" +
                    std::to_string(r.ClientPort()) + "|" + r.ClientHostName() + "|" +
                    r.ClientApplicationName() + "|" + r.ServerAddress() + "|" +
                    r.ServerApplicationName() + "|" + r.ServerFunctionName();
  const ParameterList& list = r.Parameters();
  for (int32_t c = 1; c <= list.Columns(); ++c) out += "|" + list.Name(c) + "=" + list.Value(c);
  return out;
}

}  // namespace zorvanetic::testing
