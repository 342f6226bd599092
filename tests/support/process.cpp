/*
 * Runs child programs with their input on /dev/null and both outputs on pipes, and collects what
 * they write. One path reads both pipes to their end and then waits for the exit; the other keeps
 * the child running, hands out its output by line and stops it with a signal. Both measure time on
 * the steady clock and turn to SIGKILL once a deadline has passed. The pipes are read while the
 * child runs, since a full pipe would block it.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace zorvanetic::testing {

namespace {

using Clock = std::chrono::steady_clock;

int Spawn(const std::string& path, const std::vector<std::string>& args, int* out_fd, int* err_fd) {
  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec keeps these descriptors out of the started program, while the dup2 copies at 1
  // and 2 stay open. A stray write end in another child would hold back end of file.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    // The pointers are borrowed from `path` and `args`, and execv needs the null at the end. If
    // execv fails, the child leaves with exit code 127.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  *out_fd = out_pipe[0];
  *err_fd = err_pipe[0];
  return pid;
}

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // Clamped to 0 because poll takes a negative time-out as waiting forever.
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Reads from whichever pipe has data; returns false when both are closed or time ran out.
bool Pump(int out_fd, int err_fd, std::string& out, std::string& err, int timeout_ms) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int count = 0;
  pollfd* list = fds;
  // With standard output closed, the list starts at the second entry, so poll sees only open
  // pipes.
  if (out_fd < 0) list = fds + 1;
  count = (out_fd >= 0) + (err_fd >= 0);
  if (count == 0) return false;
  int r = ::poll(list, static_cast<nfds_t>(count), timeout_ms);
  // An interrupted poll counts as progress and the caller tries again; a time-out or another error
  // gives false.
  if (r <= 0) return r < 0 && errno == EINTR;
  char buffer[65536];
  for (int i = 0; i < count; ++i) {
    if (!(list[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t n = ::read(list[i].fd, buffer, sizeof buffer);
    std::string& target = list[i].fd == out_fd ? out : err;
    if (n > 0) target.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

// Returns -1 both for a time-out and for death by a signal; only `timed_out` tells them apart. The
// blocking waitpid after SIGKILL reaps the child.
int WaitExit(int pid, Clock::time_point deadline, bool* timed_out) {
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (Clock::now() >= deadline) {
      *timed_out = true;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    ::usleep(2000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ProcessResult RunProcess(const std::string& path, const std::vector<std::string>& args,
                         std::chrono::milliseconds timeout) {
  ProcessResult result;
  int out_fd;
  int err_fd;
  int pid = Spawn(path, args, &out_fd, &err_fd);
  auto deadline = Clock::now() + timeout;
  // Read until both pipes reach end of file.
  for (;;) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    if (out_fd < 0 && err_fd < 0) break;
    int r = ::poll(fds, 2, RemainingMs(deadline));
    if (r == 0) {
      result.timed_out = true;
      break;
    }
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    char buffer[65536];
    for (pollfd& p : fds) {
      // A closed pipe may report POLLHUP without POLLIN; the read then returns 0 and the
      // descriptor is closed and set to -1, which poll ignores.
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(p.fd, buffer, sizeof buffer);
      std::string& target = p.fd == out_fd ? result.out : result.err;
      if (n > 0) {
        target.append(buffer, static_cast<size_t>(n));
      } else {
        ::close(p.fd);
        (p.fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }
  if (out_fd >= 0) ::close(out_fd);
  if (err_fd >= 0) ::close(err_fd);
  bool killed = false;
  // After a time-out the deadline is now, so a child still running is killed at once. Otherwise it
  // gets one second beyond the deadline to exit after closing its outputs.
  result.exit_code = WaitExit(pid, result.timed_out ? Clock::now() : deadline + 1s, &killed);
  result.timed_out = result.timed_out || killed;
  return result;
}

BackgroundProcess::BackgroundProcess(const std::string& path,
                                     const std::vector<std::string>& args) {
  pid_ = Spawn(path, args, &out_fd_, &err_fd_);
}

BackgroundProcess::~BackgroundProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status;
    ::waitpid(pid_, &status, 0);
  }
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
}

bool BackgroundProcess::ReadLine(std::string* line, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // Buffered text comes first, since one read may bring several lines: "a\nb\nc" yields a, then
    // b, and c waits for its newline.
    size_t newline = out_buffer_.find('\n');
    if (newline != std::string::npos) {
      *line = out_buffer_.substr(0, newline);
      out_buffer_.erase(0, newline + 1);
      return true;
    }
    if (Clock::now() >= deadline) return false;
    std::string before = out_buffer_;
    size_t size_before = out_buffer_.size() + err_.size();
    if (!Pump(out_fd_, err_fd_, out_buffer_, err_, RemainingMs(deadline))) return false;
    if (out_buffer_.size() + err_.size() == size_before) {
      // A pipe reached end of file; stop reading it.
      pollfd p{out_fd_, POLLIN, 0};
      // POLLHUP without POLLIN means that the writer is gone and nothing is left to read. If only
      // standard error ended, the loop goes on.
      if (::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) && !(p.revents & POLLIN)) return false;
    }
  }
}

int BackgroundProcess::Stop(int signal, std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal);
  auto deadline = Clock::now() + timeout;
  bool timed_out = false;
  // Keep draining the pipes so the child never blocks on a full pipe while exiting.
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (Clock::now() >= deadline) {
      timed_out = true;
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    // Also serves as the pause between two looks at the child, 5 ms at most.
    Pump(out_fd_, err_fd_, out_buffer_, err_, 5);
  }
  // Picks up what the child wrote just before it exited. Pump still returns true at end of file,
  // so the inner poll ends the loop once no data is waiting.
  while (Pump(out_fd_, err_fd_, out_buffer_, err_, 0)) {
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (::poll(fds, 2, 0) <= 0 || !((fds[0].revents | fds[1].revents) & POLLIN)) break;
  }
  // Keeps the destructor and a second Stop from signalling a process id that may since belong to
  // another process.
  pid_ = -1;
  if (timed_out) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string BackgroundProcess::Stderr() { return err_; }

void BackgroundProcess::CloseStdout() {
  if (out_fd_ >= 0) ::close(out_fd_);
  // With -1 Pump skips this pipe and the destructor does not close it again.
  out_fd_ = -1;
}

bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // `done` is called at least once, even with a time-out of 0.
  while (!done()) {
    if (Clock::now() > deadline) return false;
    ::usleep(10000);
  }
  return true;
}

std::string ToolPath(const std::string& name) {
#ifdef ZV_BINARY_DIR
  return std::string(ZV_BINARY_DIR) + "/bin/" + name;
#else
  return "bin/" + name;
#endif
}

}  // namespace zorvanetic::testing
