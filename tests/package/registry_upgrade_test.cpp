// Verify that registering records the library by its soname link however it was loaded, so that
// after an upgrade replaces the library file CreateObject loads the new file without registering
// again; and that a lone library file without that link is recorded as itself.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "package/package_fixture.h"
#include "surface/runtime/registry.h"
#include "zorvanetic/surface/runtime/create_object.h"
#include "zorvanetic/surface/runtime/dispatch.h"
#include "zorvanetic/surface/runtime/ids.h"

namespace zorvanetic::testing {
namespace {

namespace fs = std::filesystem;

const std::string kSoname = fs::path(ZV_LIBRARY_SONAME_PATH).filename().string();
const std::string kFile = kSoname.substr(0, kSoname.rfind('.')) + "." ZV_VERSION_TEXT;
const std::string kDevLink = kSoname.substr(0, kSoname.rfind('.'));

// The next patch version's file name: libzorvanetic.so.5.0.0 -> libzorvanetic.so.5.0.1.
std::string NextPatchFile() {
  size_t dot = kFile.rfind('.');
  return kFile.substr(0, dot + 1) + std::to_string(std::stoi(kFile.substr(dot + 1)) + 1);
}

// A library directory as a package leaves it: the versioned file, the soname link to it and
// the development link to the soname link; `links` false leaves the file alone.
void InstallLibrary(const std::string& dir, bool links) {
  fs::create_directories(dir);
  fs::copy_file(ZV_LIBRARY_PATH, dir + "/" + kFile);
  if (!links) return;
  fs::create_symlink(kFile, dir + "/" + kSoname);
  fs::create_symlink(kSoname, dir + "/" + kDevLink);
}

// What an upgrade does: the new file beside the old, the soname link moved over to it in one
// rename, the old file removed.
void UpgradeLibrary(const std::string& dir) {
  fs::copy_file(ZV_LIBRARY_PATH, dir + "/" + NextPatchFile());
  fs::create_symlink(NextPatchFile(), dir + "/" + kSoname + ".new");
  fs::rename(dir + "/" + kSoname + ".new", dir + "/" + kSoname);
  fs::remove(dir + "/" + kFile);
}

std::string MappedFiles() {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str();
}

class RegistryUpgrade : public ::testing::Test {
 protected:
  void SetUp() override {
    registry_ = scratch_ / "registry";
    setenv("ZORVANETIC_REGISTRY", registry_.c_str(), 1);
  }
  void TearDown() override { unsetenv("ZORVANETIC_REGISTRY"); }

  void Register(const std::string& library) {
    ProcessResult reg = RunProcess(ToolPath("zorvanetic-typelib"), {"--register", library});
    ASSERT_EQ(reg.exit_code, 0) << reg.out << reg.err;
  }
  std::optional<std::string> RecordedServer() {
    surface::RegistryContents contents = surface::Registry(registry_).Read();
    const surface::RegistryRecord* record =
        contents.Find("class " + surface::ids::kRPCDataClass.ToString());
    return record != nullptr ? record->Value("inproc-server") : std::nullopt;
  }

  ScratchDir scratch_;
  std::string registry_;
};

TEST_F(RegistryUpgrade, RecordsTheSonameLinkHoweverTheLibraryWasLoaded) {
  struct Case {
    const char* name;
    std::string loaded;
  };
  const Case cases[] = {{"development link", kDevLink}, {"soname link", kSoname}, {"file", kFile}};
  InstallLibrary(scratch_ / "lib", true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Register(scratch_ / ("lib/" + c.loaded)));
    EXPECT_EQ(RecordedServer(), scratch_ / ("lib/" + kSoname));
  }
}

TEST_F(RegistryUpgrade, RecordsALoneFileAsItself) {
  InstallLibrary(scratch_ / "lib", false);
  ASSERT_NO_FATAL_FAILURE(Register(scratch_ / ("lib/" + kFile)));
  EXPECT_EQ(RecordedServer(), scratch_ / ("lib/" + kFile));
}

TEST_F(RegistryUpgrade, CreateObjectLoadsTheNewFileAfterAPatchUpgrade) {
  InstallLibrary(scratch_ / "lib", true);
  ASSERT_NO_FATAL_FAILURE(Register(scratch_ / ("lib/" + kDevLink)));
  UpgradeLibrary(scratch_ / "lib");
  ASSERT_FALSE(FileExists(scratch_ / ("lib/" + kFile)));

  void* out = nullptr;
  ASSERT_EQ(surface::CreateObject("Zorvanetic.RPCDataClass", surface::Dispatch::kIid, &out),
            surface::Status::kOk);
  ASSERT_NE(out, nullptr);
  static_cast<surface::Dispatch*>(out)->Release();
  EXPECT_NE(MappedFiles().find(scratch_ / ("lib/" + NextPatchFile())), std::string::npos);
}

}  // namespace
}  // namespace zorvanetic::testing
