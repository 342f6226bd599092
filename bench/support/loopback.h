// Helpers the benchmarks share: loopback addresses, idle connections, the
// descriptor limit and a process's resident memory.
#pragma once

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zorvanetic::bench {

// Idle connections are spread over source addresses 127.0.0.2 upwards, this many
// each, so that no source address runs out of ports.
inline constexpr int kPerSourceAddress = 4000;

sockaddr_in Loopback(uint16_t port, uint8_t last_byte = 1);

// Opens `count` connections to 127.0.0.1:`port` that send nothing, appending their
// descriptors to `fds`; returns how many connected.
int32_t OpenIdleConnections(uint16_t port, int32_t count, std::vector<int>& fds);

// Raises this process's descriptor limit to the hard limit and returns it.
rlim_t RaiseDescriptorLimit();

// Sends all of `bytes` on a blocking socket; false when the peer went away.
bool SendAll(int fd, std::string_view bytes);

// Resident memory of process `pid` (0: this process), in bytes.
size_t ResidentBytes(pid_t pid = 0);

}  // namespace zorvanetic::bench
