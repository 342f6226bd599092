// Verify that a listener out of descriptors rests instead of spinning on failed accepts, and takes
// the waiting client once descriptors are free.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

#include "platform/platform_fixture.h"

namespace zorvanetic::testing {
namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Lowers the process's descriptor limit for its lifetime and fills every slot left.
class DescriptorSqueeze {
 public:
  DescriptorSqueeze() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lower = saved_;
    lower.rlim_cur = static_cast<rlim_t>(HighestOpen() + 64);
    setrlimit(RLIMIT_NOFILE, &lower);
    for (;;) {
      int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) break;
      fillers_.push_back(fd);
    }
  }
  ~DescriptorSqueeze() {
    Release();
    setrlimit(RLIMIT_NOFILE, &saved_);
  }
  void Release() {
    for (int fd : fillers_) ::close(fd);
    fillers_.clear();
  }

 private:
  static int HighestOpen() {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(fd);
    return fd;
  }
  rlimit saved_{};
  std::vector<int> fillers_;
};

TEST(SocketDescriptorsTest, ListenerRestsWhileOutOfDescriptorsAndResumes) {
  EventLoop loop;
  TestListener server(loop);
  // One connection first, so the paths below have all run once before descriptors
  // run out (the sanitizers' own checks need descriptors on first use).
  RawConnection first;
  ASSERT_TRUE(first.Connect("127.0.0.1", server.port()));
  ASSERT_TRUE(server.WaitAccepted(1));
  Receiver warm_up(server.accepted(0));
  ASSERT_TRUE(first.Send("warm"));
  ASSERT_TRUE(WaitFor(loop, [&] { return warm_up.text == "warm"; }));
  RawConnection peer;
  ASSERT_TRUE(peer.Connect("127.0.0.1", server.port()));
  {
    DescriptorSqueeze squeeze;
    double cpu_before = CpuSeconds();
    auto wall_before = std::chrono::steady_clock::now();
    EXPECT_FALSE(WaitFor(
        loop, [&] { return server.count() > 1; }, 400ms));
    double cpu = CpuSeconds() - cpu_before;
    double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    // A loop of failing accepts would use the whole core.
    EXPECT_LT(cpu, 0.3 * wall) << cpu << " s of CPU in " << wall << " s";
    squeeze.Release();
    ASSERT_TRUE(server.WaitAccepted(2));
  }
  Receiver received(server.accepted(1));
  ASSERT_TRUE(peer.Send("still here"));
  ASSERT_TRUE(WaitFor(loop, [&] { return received.text == "still here"; }));
}

}  // namespace
}  // namespace zorvanetic::testing
