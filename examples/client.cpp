// A client: calls one function of a server and prints the answer's parameters.
//   client HOST PORT [NAME=VALUE ...]
// calls Stock.GetPrice on HOST:PORT with the parameters given and prints the return
// message, then one NAME=VALUE line per parameter of the answer.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "zorvanetic/automation/text_array.h"
#include "zorvanetic/client/rpc_client_su.h"

using namespace zorvanetic;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: client HOST PORT [NAME=VALUE ...]\n";
    return 2;
  }
  platform::EventLoop loop;
  RpcClientSU client(loop);
  client.SetServerAddress(argv[1]);
  client.SetServerListeningPort(std::atoi(argv[2]));
  client.SetClientApplicationName("Orders");
  client.SetAnswerTimeOut(10);  // seconds, for connecting, sending and the answer together
  client.ClearParameters();
  for (int i = 3; i < argc; ++i) {
    const std::string parameter = argv[i];
    const size_t equals = parameter.find('=');
    if (equals == std::string::npos) {
      std::cerr << "not NAME=VALUE: " << parameter << "\n";
      return 2;
    }
    client.SetParameterValue(parameter.substr(0, equals), Variant(parameter.substr(equals + 1)));
  }
  // Waits for the answer (the call runs the loop meanwhile); false after a time-out or error.
  if (!client.CallFunction("GetPrice", "Stock")) {
    std::cerr << client.FunctionReturnMessage() << "\n";  // "I999 - Time out while ..." or "S..."
    return 1;
  }
  std::cout << client.FunctionReturnMessage() << "\n";
  TextArray answer;
  client.GetParametersList(answer);  // 2 rows (name, value) by N columns, from 1
  for (int32_t column = 1; column <= answer.UpperBound(2); ++column) {
    std::cout << answer.At(1, column) << "=" << answer.At(2, column) << "\n";
  }
  return 0;
}
