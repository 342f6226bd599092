/*
 * Starts a zorvanetic-serve for a test and learns its port from the first line it prints. The
 * constructor uses that line up, so ReadLine hands out what follows it, such as log lines.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/process.h"

namespace zorvanetic::testing {

// zorvanetic-serve running in the background on a system-chosen port.
class ServeProcess {
 public:
  explicit ServeProcess(std::vector<std::string> options = {}) {
    // Port 0 goes in front of the caller's options and lets the kernel pick a free port.
    options.insert(options.begin(), {"--port", "0"});
    process_ = std::make_unique<BackgroundProcess>(ToolPath("zorvanetic-serve"), options);
    std::string line;
    EXPECT_TRUE(process_->ReadLine(&line)) << "no first line";
    const std::string prefix = "listening on port ";
    EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
    // The number is parsed only behind the expected prefix; otherwise std::stoi could throw. port_
    // then stays 0 and the check below fails.
    if (line.rfind(prefix, 0) == 0)
      port_ = static_cast<uint16_t>(std::stoi(line.substr(prefix.size())));
    EXPECT_NE(port_, 0);
  }

  uint16_t port() const { return port_; }
  std::string port_text() const { return std::to_string(port_); }
  BackgroundProcess& process() { return *process_; }
  bool ReadLine(std::string* line) { return process_->ReadLine(line); }
  int Stop(int signal) { return process_->Stop(signal); }

 private:
  std::unique_ptr<BackgroundProcess> process_;
  uint16_t port_ = 0;
};

}  // namespace zorvanetic::testing
