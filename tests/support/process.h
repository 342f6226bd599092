#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace zorvanetic::testing {

using namespace std::chrono_literals;

struct ProcessResult {
  int exit_code = -1;  // -1 when killed or not started
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Runs a program to its end (killed after `timeout`) and collects its output.
ProcessResult RunProcess(const std::string& path, const std::vector<std::string>& args,
                         std::chrono::milliseconds timeout = 30000ms);

// A program running in the background, its standard output read line by line.
class BackgroundProcess {
 public:
  BackgroundProcess(const std::string& path, const std::vector<std::string>& args);
  ~BackgroundProcess();  // SIGKILL if still running
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  int pid() const { return pid_; }
  // The next line of standard output (without its newline); false at end or time-out.
  bool ReadLine(std::string* line, std::chrono::milliseconds timeout = 10000ms);
  // Sends `signal` and waits for the exit; returns the exit code (-1 if killed).
  int Stop(int signal, std::chrono::milliseconds timeout = 10000ms);
  std::string Stderr();  // what it wrote to standard error so far (after Stop)
  // Stops reading its standard output: the pipe's reader is gone, as when a pager quits.
  void CloseStdout();

 private:
  int pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_buffer_;
  std::string err_;
};

// Polls `done` every few milliseconds until it holds or `timeout` has passed; returns
// `done()`. For conditions kept by other processes (their threads, their exits).
bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10000ms);

// Path of a tool built with the project, e.g. ToolPath("zorvanetic-call").
std::string ToolPath(const std::string& name);

}  // namespace zorvanetic::testing
