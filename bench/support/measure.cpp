/*
 * Reads CPU time from /proc and counts system calls with perf stat, either attached to a running
 * process or wrapped around a program. Both ways of counting have perf write CSV to a temporary
 * file, which ReadCount turns into a number before the file is removed. A probe run, made once,
 * decides whether attaching is attempted at all.
 */
#include "support/measure.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/process.h"

namespace zorvanetic::bench {

namespace {

constexpr const char* kPerf = "/usr/bin/perf";
constexpr const char* kEvent = "raw_syscalls:sys_enter";

std::string TempPath() {
  char name[] = "/tmp/zorvanetic-perf-XXXXXX";
  const int fd = ::mkstemp(name);
  // Only the name is needed, since perf opens the file itself.
  if (fd >= 0) ::close(fd);
  return name;
}

// The event count in perf stat's CSV output ("29,,raw_syscalls:sys_enter,...").
int64_t ReadCount(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(kEvent) == std::string::npos) continue;
    try {
      // The text before the first comma is the count, so "29,,raw_syscalls:sys_enter" gives 29;
      // text such as "<not counted>" makes stoll throw and yields -1.
      return std::stoll(line.substr(0, line.find(',')));
    } catch (...) {
      return -1;
    }
  }
  return -1;
}

}  // namespace

uint64_t CpuNanoseconds(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  uint64_t total = 0;
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) return 0;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
    uint64_t on_cpu = 0;
    // The first schedstat field is nanoseconds on the CPU. A thread that ended after being listed
    // adds nothing.
    if (schedstat >> on_cpu) total += on_cpu;
  }
  ::closedir(dir);
  return total;
}

bool CanCountSystemCalls() {
  static const bool can = [] {
    std::string out;
    // Even /bin/true makes system calls, so a positive count proves that perf runs and may read
    // the event.
    return CountSystemCallsOfRun("/bin/true", {}, &out) > 0;
  }();
  return can;
}

int64_t CountSystemCalls(pid_t pid, const std::function<void()>& work) {
  if (!CanCountSystemCalls()) {
    // The work runs even uncounted, so callers can rely on its effects.
    work();
    return -1;
  }
  const std::string output = TempPath();
  testing::BackgroundProcess perf(
      kPerf, {"stat", "-e", kEvent, "-x", ",", "-o", output, "-p", std::to_string(pid)});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // until perf is attached
  work();
  // On SIGINT perf stat writes its totals, so this must precede ReadCount.
  perf.Stop(SIGINT);
  const int64_t count = ReadCount(output);
  std::remove(output.c_str());
  return count;
}

int64_t CountSystemCallsOfRun(const std::string& path, const std::vector<std::string>& args,
                              std::string* out) {
  const std::string output = TempPath();
  // The "--" keeps perf from taking the program's arguments as its own.
  std::vector<std::string> perf_args = {"stat", "-e", kEvent, "-x", ",", "-o", output, "--", path};
  perf_args.insert(perf_args.end(), args.begin(), args.end());
  testing::ProcessResult result = testing::RunProcess(kPerf, perf_args, std::chrono::minutes(5));
  *out = result.out;
  const int64_t count = result.exit_code == 0 ? ReadCount(output) : -1;
  std::remove(output.c_str());
  return count;
}

}  // namespace zorvanetic::bench
