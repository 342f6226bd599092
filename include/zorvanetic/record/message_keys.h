/*
 * Holds the fixed text of message lines as compile-time constants, so code that includes it shares
 * one spelling of each key.
 */
#pragma once

#include <string_view>

// The keys of the message lines, as writers put them on the wire.
namespace zorvanetic::keys {

inline constexpr std::string_view kVersion = "ZorvanetVersion:";
inline constexpr std::string_view kVersionValue = "1.0";
inline constexpr std::string_view kClientAddress = "ClientAddress:";
inline constexpr std::string_view kClientPort = "ClientPort:";
inline constexpr std::string_view kClientHostName = "ClientHostName:";
inline constexpr std::string_view kClientApplicationName = "ClientApplicationName:";
inline constexpr std::string_view kServerAddress = "ServerAddress:";
inline constexpr std::string_view kServerListeningPort = "ServerListeningPort:";
// Belongs to the answer, where it carries the local_port given to ComposeAnswer; a request names
// the server by address and listening port instead.
inline constexpr std::string_view kServerPort = "ServerPort:";
inline constexpr std::string_view kServerHostName = "ServerHostName:";
inline constexpr std::string_view kServerApplicationName = "ServerApplicationName:";
inline constexpr std::string_view kServerFunctionName = "ServerFunctionName:";
inline constexpr std::string_view kFunctionReturnMessage = "FunctionReturnMessage:";
// Stops at the open parenthesis, so it is a whole key only once kParameterClose follows.
inline constexpr std::string_view kParameterName = "ParameterName(";
inline constexpr std::string_view kParameterValue = "ParameterValue(";
inline constexpr std::string_view kParameterClose = "):";
// EndOfMessageDetector looks for this text and kEndOfMessageValue right after a CR LF, so a new
// spelling here must be matched there or messages never read as complete.
inline constexpr std::string_view kEndOfMessage = "EOMflag:";
inline constexpr std::string_view kEndOfMessageValue = "Yes";

}  // namespace zorvanetic::keys
