// A plain blocking client doing the benchmark's exchange: per call connect, send
// the request, read up to the end line, close. Several --server addresses are
// called in turn.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "peer_common.h"

int main(int argc, char** argv) {
  using namespace zorvanetic::bench_peers;
  const PeerOptions options = ParsePeerOptions(argc, argv);
  const std::string request = ReadFileOrExit(options.request_file);
  // The vector value-initialises its elements, so each sockaddr_in starts zeroed and only family,
  // port and address need setting.
  std::vector<sockaddr_in> addresses(options.servers.size());
  for (size_t i = 0; i < addresses.size(); ++i) {
    addresses[i].sin_family = AF_INET;
    addresses[i].sin_port = htons(static_cast<uint16_t>(options.port));
    ::inet_pton(AF_INET, options.servers[i].c_str(), &addresses[i].sin_addr);
  }
  char buffer[64 * 1024];

  long errors = 0;
  const auto begin = std::chrono::steady_clock::now();
  for (long call = 0; call < options.calls; ++call) {
    // With two servers, calls 0, 2, 4 go to the first and 1, 3, 5 to the second.
    sockaddr_in& address = addresses[call % addresses.size()];
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool answered = false;
    // The socket blocks, so a send that takes less than the whole request counts as a failed call
    // and is not continued. MSG_NOSIGNAL turns a peer's early close into an error return instead
    // of a SIGPIPE that would end the run.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
      // A new matcher per call: it carries a partial match from one recv to the next, and none may
      // leak into another connection.
      EndLine end_line;
      ssize_t n = 0;
      // A close or error before the end line leaves answered false, which is what counts the call
      // as an error.
      while (!answered && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        answered = end_line.Feed(std::string_view(buffer, n));
      }
    }
    ::close(fd);
    if (!answered) ++errors;
  }
  // The rate counts answered calls only, but the elapsed time includes the failed ones.
  PrintResult(options.calls - errors, errors, std::chrono::steady_clock::now() - begin);
  return errors == 0 ? 0 : 1;
}
