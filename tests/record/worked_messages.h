/*
 * Holds the header fields of a parsed message for parser tests. Each structure owns its fields,
 * and its Keys() ties every message key to the address of one of them: the second member of an
 * entry is a text target, the third a number target, and the unused one is null. The table points
 * into the structure, so the structure must stay alive and in place while a parser writes through
 * it.
 */
#pragma once

#include <array>
#include <string>

#include "record/message_parser.h"
#include "support/worked_messages.h"

namespace zorvanetic::testing {

// The fields an answer parser fills, as the client control holds them, with the
// answer's key table over them.
struct AnswerOwner {
  std::string received_version;
  std::string client_address;
  int32_t client_port = 0;
  std::string client_host_name;
  std::string client_application_name;
  int32_t server_port = 0;
  std::string server_host_name;
  std::string server_application_name;
  std::string server_function_name;
  std::string function_return_message;

  std::array<ParserKey, 9> Keys() {
    return {{
        {"ClientAddress:", &client_address, nullptr},
        {"ClientPort:", nullptr, &client_port},
        {"ClientHostName:", &client_host_name, nullptr},
        {"ClientApplicationName:", &client_application_name, nullptr},
        {"ServerPort:", nullptr, &server_port},
        {"ServerHostName:", &server_host_name, nullptr},
        {"ServerApplicationName:", &server_application_name, nullptr},
        {"ServerFunctionName:", &server_function_name, nullptr},
        {"FunctionReturnMessage:", &function_return_message, nullptr},
    }};
  }
};

// The same for a request, as the call record holds it.
struct RequestOwner {
  std::string received_version;
  std::string client_address;
  int32_t client_port = 0;
  std::string client_host_name;
  std::string client_application_name;
  std::string server_address;
  std::string server_application_name;
  std::string server_function_name;

  // Takes ServerAddress where the answer has ServerHostName, and has no entry for the server's
  // port or a return message.
  std::array<ParserKey, 7> Keys() {
    return {{
        {"ClientAddress:", &client_address, nullptr},
        {"ClientPort:", nullptr, &client_port},
        {"ClientHostName:", &client_host_name, nullptr},
        {"ClientApplicationName:", &client_application_name, nullptr},
        {"ServerAddress:", &server_address, nullptr},
        {"ServerApplicationName:", &server_application_name, nullptr},
        {"ServerFunctionName:", &server_function_name, nullptr},
    }};
  }
};

}  // namespace zorvanetic::testing
