#pragma once

#include <array>
#include <string>

#include "record/message_parser.h"
#include "support/worked_messages.h"
#include "zorvanetic/record/call_fields.h"

namespace zorvanetic::testing {

// The fields an answer parser fills, as the client control holds them, with the
// answer's key table over them.
struct AnswerOwner : CallFields {
  std::string received_version;
  int32_t server_port = 0;
  std::string server_host_name;

  MessageTable Keys() { return AnswerTable(*this, server_port, server_host_name); }
};

// The same for a request, as the call record holds it.
struct RequestOwner : CallFields {
  std::string received_version;

  MessageTable Keys() { return RequestTable(*this); }
};

}  // namespace zorvanetic::testing
