/*
 * Runs the external commands that the package tests are made of and turns their failures into test
 * failures. Cmake is the common path: building, installing and running a program in a changed
 * environment go through it and share its ten-minute limit. BuildAndRunExample chains configure,
 * build and run, and stops at the first of the two cmake steps that fails.
 */
#include "package/package_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

namespace zorvanetic::testing {

ScratchDir::ScratchDir() {
  // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string and
  // path_ is taken from it only after the call.
  std::string pattern = (std::filesystem::temp_directory_path() / "zorvanetic-package-XXXXXX");
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // With an error code, remove_all reports a failed removal there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

ProcessResult Cmake(const std::vector<std::string>& args) {
  return RunProcess(ZV_CMAKE_COMMAND, args, std::chrono::minutes(10));
}

ProcessResult CmakeBuild(const std::string& build_dir) {
  // The suites run side by side: a few compilers each, not one per core.
  return Cmake({"--build", build_dir, "--parallel", "4"});
}

ProcessResult RunWith(const std::vector<std::string>& environment, const std::string& program,
                      const std::vector<std::string>& args) {
  // The order is fixed by cmake -E env: settings first, then the program, then its arguments, as
  // in cmake -E env A=1 /bin/tool --version.
  std::vector<std::string> command = {"-E", "env"};
  command.insert(command.end(), environment.begin(), environment.end());
  command.push_back(program);
  command.insert(command.end(), args.begin(), args.end());
  return Cmake(command);
}

void InstallBuildTree(const std::string& prefix) {
  ProcessResult install = Cmake({"--install", ZV_BINARY_DIR, "--prefix", prefix});
  ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
}

std::vector<std::string> ConsumerSettings() {
  std::vector<std::string> settings = {"-G", ZV_CMAKE_GENERATOR,
                                       "-DCMAKE_CXX_COMPILER=" ZV_CXX_COMPILER};
  if (ZV_SANITIZE) {
    settings.push_back("-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined");
    settings.push_back("-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined");
  }
  return settings;
}

ProcessResult BuildAndRunExample(const std::string& build_dir,
                                 const std::vector<std::string>& environment,
                                 const std::vector<std::string>& settings) {
  std::vector<std::string> configure = {ZV_CMAKE_COMMAND, "-S", ZV_SOURCE_DIR "/examples", "-B",
                                        build_dir};
  for (const std::string& s : ConsumerSettings()) configure.push_back(s);
  // These follow the common settings so that a caller can override one: cmake keeps the last -D
  // given for a variable.
  for (const std::string& s : settings) configure.push_back(s);
  // The environment reaches the configure step alone; the build and the finished program run with
  // this process's own.
  ProcessResult step = RunWith(environment, configure[0], {configure.begin() + 1, configure.end()});
  if (step.exit_code != 0) {
    ADD_FAILURE() << "configuring examples/ failed:\n" << step.out << step.err;
    return step;
  }
  step = CmakeBuild(build_dir);
  if (step.exit_code != 0) {
    ADD_FAILURE() << "building examples/ failed:\n" << step.out << step.err;
    return step;
  }
  return RunProcess(build_dir + "/worked_call", {});
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace zorvanetic::testing
