#pragma once

#include <string>
#include <vector>

#include "support/process.h"

namespace zorvanetic::testing {

// A fresh directory under the system's temporary one, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs cmake with `args`; builds take their time, so the limit is generous.
ProcessResult Cmake(const std::vector<std::string>& args);
// Builds the configured tree `build_dir`.
ProcessResult CmakeBuild(const std::string& build_dir);
// Runs `program` (a path) with `environment` (NAME=VALUE each) added to this process's own.
ProcessResult RunWith(const std::vector<std::string>& environment, const std::string& program,
                      const std::vector<std::string>& args);

// Installs the project's build tree into `prefix`, as `cmake --install build --prefix` does.
// Fails the test when it does not succeed.
void InstallBuildTree(const std::string& prefix);

// The -D settings a separate project needs to build like this one: the same compiler
// and, in a sanitizer build, the sanitizers (the installed library needs their runtime).
std::vector<std::string> ConsumerSettings();

// Configures examples/ in `build_dir` with `settings`, builds it and runs the worked call;
// returns what the run printed. Fails the test at the first step that does not succeed.
ProcessResult BuildAndRunExample(const std::string& build_dir,
                                 const std::vector<std::string>& environment,
                                 const std::vector<std::string>& settings);

bool FileExists(const std::string& path);

}  // namespace zorvanetic::testing
