#pragma once

#include <cstdint>
#include <string>

namespace zorvanetic {

// The fields of a call that its request and its answer carry, as the call record and
// the client control both hold them (the client adds the answer's ServerPort and
// ServerHostName).
struct CallFields {
  std::string client_address;
  int32_t client_port = 0;
  std::string client_host_name;
  std::string client_application_name;
  std::string server_address;
  int32_t server_listening_port = 0;
  std::string server_application_name;
  std::string server_function_name;
  std::string function_return_message;
};

}  // namespace zorvanetic
