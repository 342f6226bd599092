#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/process.h"

namespace zorvanetic::testing {

// The shell block of README.md's "Certificates for a test", as a reader would copy it.
inline std::string ReadmeCertificateCommands() {
  std::ifstream readme(ZV_SOURCE_DIR "/README.md");
  std::stringstream text;
  text << readme.rdbuf();
  const std::string all = text.str();
  const size_t marker = all.find("<!-- certificate commands -->\n```sh\n");
  if (marker == std::string::npos) return "";
  const size_t start = all.find('\n', all.find("```sh", marker)) + 1;
  const size_t end = all.find("\n```\n", start);
  return end == std::string::npos ? "" : all.substr(start, end - start + 1);
}

// A folder of its own, removed with the object, in which the README's commands have made
// ca.crt, server.crt/.key and client.crt/.key.
class ReadmeCertificates {
 public:
  ReadmeCertificates() {
    std::string pattern = ::testing::TempDir() + "zv-certificates-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;
    dir_ = pattern + "/";
    const std::string commands = ReadmeCertificateCommands();
    EXPECT_FALSE(commands.empty()) << "README.md has no certificate commands";
    const ProcessResult run =
        RunProcess("/bin/sh", {"-ec", "cd '" + dir_ + "'\n" + commands}, 60000ms);
    made_ = run.exit_code == 0;
    EXPECT_TRUE(made_) << run.err;
  }
  ~ReadmeCertificates() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  ReadmeCertificates(const ReadmeCertificates&) = delete;
  ReadmeCertificates& operator=(const ReadmeCertificates&) = delete;

  bool made() const { return made_; }
  std::string path(const std::string& file) const { return dir_ + file; }

 private:
  std::string dir_;
  bool made_ = false;
};

}  // namespace zorvanetic::testing
