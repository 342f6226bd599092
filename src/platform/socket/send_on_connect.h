#pragma once

#include <string_view>

#include "zorvanetic/platform/socket/socket.h"

namespace zorvanetic::platform {

// A client connection's first text, written as soon as its connect has started
// instead of after the system reported the connect done: the write itself tells
// the outcome. Taken: the connection is there (State 7 at once; a loopback connect
// is, by the time connect() returns), and SendComplete follows as for SendData.
// Not taken yet: the text waits for the writable report that ends the connect. A
// failed connect drops the text, and the next address (or State 9) follows from
// the loop as it would have; the caller writes its text again for the new
// connection, whose local address may differ. This saves the wait for the connect
// (two epoll_wait per call).

// State 6 with the connect's outcome not known and nothing sent yet.
bool CanSendOnConnect(const Socket& socket);
// Writes `text` as the connection's first (CanSendOnConnect must hold).
void SendOnConnect(Socket& socket, std::string_view text);
// The text written with the connect still waits for the connect's outcome.
bool SentOnConnectWaiting(const Socket& socket);

}  // namespace zorvanetic::platform
