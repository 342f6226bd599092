#pragma once

#include <array>
#include <string>

#include "zorvanetic/record/message_parser.h"

namespace zorvanetic::testing {

// The worked request of the message format: Orders calls Stock.GetPrice with Item,
// Qty and a two-line Note.
inline const std::string kWorkedRequest =
    "ZorvanetVersion:1.0\r\n"
    "ClientAddress:192.0.2.20\r\n"
    "ClientPort:1055\r\n"
    "ClientHostName:WS01\r\n"
    "ClientApplicationName:Orders\r\n"
    "ServerAddress:192.0.2.10\r\n"
    "ServerListeningPort:5000\r\n"
    "ServerApplicationName:Stock\r\n"
    "ServerFunctionName:GetPrice\r\n"
    "ParameterName(1):Item\r\n"
    "ParameterValue(1):A-100\r\n"
    "ParameterName(2):Qty\r\n"
    "ParameterValue(2):3\r\n"
    "ParameterName(3):Note\r\n"
    "ParameterValue(3):two%10%13lines\r\n"
    "EOMflag:Yes\r\n";

// The answer to it: the host cleared the parameters, set Price and OK.
inline const std::string kWorkedAnswer =
    "ZorvanetVersion:1.0\r\n"
    "ClientAddress:192.0.2.20\r\n"
    "ClientPort:1055\r\n"
    "ClientHostName:WS01\r\n"
    "ClientApplicationName:Orders\r\n"
    "ServerPort:5000\r\n"
    "ServerHostName:SRV1\r\n"
    "ServerApplicationName:Stock\r\n"
    "ServerFunctionName:GetPrice\r\n"
    "FunctionReturnMessage:OK\r\n"
    "ParameterName(1):Price\r\n"
    "ParameterValue(1):12.50\r\n"
    "EOMflag:Yes\r\n";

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
