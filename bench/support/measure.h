// Measuring other processes: their CPU time and their system calls.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zorvanetic::bench {

// CPU time used so far by every thread of process `pid`, in nanoseconds.
uint64_t CpuNanoseconds(pid_t pid);

// Whether `perf stat` can count system calls here.
bool CanCountSystemCalls();

// System calls made by process `pid` (all its threads) while `work` runs; -1 when
// they cannot be counted.
int64_t CountSystemCalls(pid_t pid, const std::function<void()>& work);

// System calls made by a program run to its end; -1 when they cannot be counted.
// The program's standard output goes to `out`.
int64_t CountSystemCallsOfRun(const std::string& path, const std::vector<std::string>& args,
                              std::string* out);

}  // namespace zorvanetic::bench
