#pragma once

#include <string>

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

// An answer to it the way a server writes it, with the given return message,
// parameter lines and end line.
inline std::string AnswerText(const std::string& return_message, const std::string& parameter_lines,
                              const std::string& end_line = "EOMflag:Yes\r\n") {
  return "ZorvanetVersion:1.0\r\n"
         "ClientAddress:192.0.2.20\r\n"
         "ClientPort:1055\r\n"
         "ClientHostName:WS01\r\n"
         "ClientApplicationName:Orders\r\n"
         "ServerPort:5000\r\n"
         "ServerHostName:SRV1\r\n"
         "ServerApplicationName:Stock\r\n"
         "ServerFunctionName:GetPrice\r\n"
         "FunctionReturnMessage:" +
         return_message + "\r\n" + parameter_lines + end_line;
}

// The worked answer: the host cleared the parameters, set Price and OK.
inline const std::string kWorkedAnswer =
    AnswerText("OK", "ParameterName(1):Price\r\nParameterValue(1):12.50\r\n");

}  // namespace zorvanetic::testing
