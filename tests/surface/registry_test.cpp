// Verify that registration writes the library's records into the file-backed registry, that objects
// are then created by programmatic identifier through it, that unregistering restores the file
// exactly, and that concurrent writers lose nothing.
#include "surface/runtime/registry.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "support/process.h"
#include "surface/library_host.h"
#include "zorvanetic/surface/runtime/create_object.h"
#include "zorvanetic/surface/runtime/ids.h"

namespace zorvanetic::testing {
namespace {

namespace ids = surface::ids;
using surface::Registry;
using surface::RegistryContents;

// The text holds a comment line, a blank line inside a record and a class record that is not the
// library's own. Dropping or tidying any of these while rewriting the file would show in the
// byte-for-byte comparisons made against it.
constexpr const char* kForeign =
    "# records of other libraries\n"
    "[class {00000000-1111-2222-3333-444444444444}]\n"
    "name=Other\n"
    "\n"
    "inproc-server=/opt/other/libother.so\n";

// Binary mode keeps every byte as stored. A file that cannot be opened yields an empty string, so
// an empty result does not tell a missing file from an empty one.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The library is recorded by its soname link, which upgrades keep.
std::string RecordedLibraryPath() {
  char resolved[PATH_MAX];
  std::string dir = realpath(ZV_LIBRARY_PATH, resolved) != nullptr ? resolved : ZV_LIBRARY_PATH;
  dir.erase(dir.rfind('/'));
  return dir + "/" + std::filesystem::path(ZV_LIBRARY_SONAME_PATH).filename().string();
}

// A registry file of the test's own, named by ZORVANETIC_REGISTRY for its lifetime.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/zv-registry-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The "sub" folder is not created here. Tests that skip WriteForeign start with neither file
    // nor folder, and a registration then has to make both.
    path_ = dir_ + "/sub/registry";
    // The variable is how code that is given no path finds the file: the library loaded into this
    // process, CreateObject, and the tool run as a child process.
    setenv("ZORVANETIC_REGISTRY", path_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ZORVANETIC_REGISTRY");
    std::filesystem::remove_all(dir_);
  }
  // An ofstream does not create folders, so the folder comes first. The temporary stream closes at
  // the end of its statement, which puts the text on disk before any tool starts.
  void WriteForeign() {
    std::filesystem::create_directories(dir_ + "/sub");
    std::ofstream(path_, std::ios::binary) << kForeign;
  }
  ProcessResult Tool(const char* option) {
    return RunProcess(ToolPath("zorvanetic-typelib"), {option, ZV_LIBRARY_PATH});
  }

  std::string dir_;
  std::string path_;
};

TEST_F(RegistryTest, RegisterCreateByProgIdUnregister) {
  WriteForeign();
  ProcessResult reg = Tool("--register");
  ASSERT_EQ(reg.exit_code, 0) << reg.err;

  RegistryContents contents = Registry(path_).Read();
  std::string library = RecordedLibraryPath();
  const surface::RegistryRecord* typelib = contents.Find("typelib " + ids::kLibrary.ToString());
  ASSERT_NE(typelib, nullptr);
  EXPECT_EQ(typelib->Value("version"), "4.0");
  EXPECT_EQ(typelib->Value("path"), library);
  struct ClassCase {
    const char* name;
    Guid clsid;
    const char* toolbox;  // nullptr: not a control
  };
  const ClassCase classes[] = {{"RpcClientSU", ids::kRpcClientSU, "30001"},
                               {"RpcServerMU", ids::kRpcServerMU, "30000"},
                               {"RPCDataClass", ids::kRPCDataClass, nullptr}};
  for (const ClassCase& c : classes) {
    SCOPED_TRACE(c.name);
    const surface::RegistryRecord* record = contents.Find("class " + c.clsid.ToString());
    ASSERT_NE(record, nullptr);
    std::string prog_id = std::string("Zorvanetic.") + c.name;
    EXPECT_EQ(record->Value("progid"), prog_id);
    EXPECT_EQ(record->Value("inproc-server"), library);
    const surface::RegistryRecord* prog = contents.Find("progid " + prog_id);
    ASSERT_NE(prog, nullptr);
    EXPECT_EQ(prog->Value("class"), c.clsid.ToString());
    if (c.toolbox == nullptr) {
      EXPECT_EQ(record->Value("control"), std::nullopt);
      continue;
    }
    EXPECT_EQ(record->Value("control"), "yes");
    EXPECT_EQ(record->Value("status-flags"), "132497");
    EXPECT_EQ(record->Value("toolbox-bitmap"), library + "," + c.toolbox);
  }
  EXPECT_EQ(contents.Find("class " + ids::kObjElement.ToString()), nullptr);
  EXPECT_EQ(contents.Find("class " + ids::kObjCollection.ToString()), nullptr);

  void* out = nullptr;
  ASSERT_EQ(surface::CreateObject("Zorvanetic.RPCDataClass", Dispatch::kIid, &out), Status::kOk);
  Ref<Dispatch> record(out);
  EXPECT_EQ(CallByName(record.get(), "WKA", InvokeKind::kPropertyPut,
                       {Argument::ByValue(Variant("via the registry"))})
                .status,
            Status::kOk);
  EXPECT_EQ(CallByName(record.get(), "WKA", InvokeKind::kPropertyGet).value,
            Variant("via the registry"));
  ASSERT_EQ(surface::CreateObject("Zorvanetic.RpcClientSU", Dispatch::kIid, &out), Status::kOk);
  Ref<Dispatch> client(out);
  EXPECT_TRUE(client);
  EXPECT_EQ(surface::CreateObject("Zorvanetic.ObjCollection", Dispatch::kIid, &out),
            Status::kClassNotAvailable);

  LibraryHost host;
  EXPECT_EQ(host.unregister_server(), 0);
  EXPECT_EQ(ReadAll(path_), kForeign);
  EXPECT_EQ(surface::CreateObject("Zorvanetic.RPCDataClass", Dispatch::kIid, &out),
            Status::kClassNotAvailable);
}

TEST_F(RegistryTest, RegisteringTwiceKeepsOneSetOfRecords) {
  LibraryHost host;
  // The first registration goes through the loaded entry point and the second through the tool, so
  // the two routes must write identical bytes, including the library path.
  ASSERT_EQ(host.register_server(), 0);
  std::string once = ReadAll(path_);
  ASSERT_EQ(Tool("--register").exit_code, 0);
  EXPECT_EQ(ReadAll(path_), once);
  ASSERT_EQ(Tool("--unregister").exit_code, 0);
  EXPECT_EQ(ReadAll(path_), "");
}

TEST_F(RegistryTest, UnregisteringWithoutAFileCreatesNone) {
  LibraryHost host;
  EXPECT_EQ(host.unregister_server(), 0);
  EXPECT_FALSE(std::filesystem::exists(path_));
}

// Six tool processes and forty updates from this process rewrite one file at the same time. If two
// writers started from the same contents, the later write would erase the earlier one's records,
// and the searches below would miss them.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  WriteForeign();
  constexpr int kTools = 6, kForeignAdds = 40;
  std::vector<std::future<ProcessResult>> tools;
  for (int i = 0; i < kTools; ++i) {
    // The async policy starts each tool at once on its own thread. A deferred task would not run
    // until get(), after the update loop, and nothing would overlap.
    tools.push_back(std::async(std::launch::async, [&] { return Tool("--register"); }));
  }
  for (int i = 0; i < kForeignAdds; ++i) {
    Registry(path_).Update([i](RegistryContents& c) {
      // Each stored line carries its own newline, in keeping with a format that must give back
      // every byte.
      c.records.push_back({"class other-" + std::to_string(i), {"name=x\n"}});
    });
  }
  // get() blocks until its tool has exited, so the file is read only after all writers have
  // finished.
  for (auto& tool : tools) EXPECT_EQ(tool.get().exit_code, 0);

  RegistryContents contents = Registry(path_).Read();
  for (int i = 0; i < kForeignAdds; ++i) {
    EXPECT_NE(contents.Find("class other-" + std::to_string(i)), nullptr) << i;
  }
  // Seven headers are expected: one for the type library, three for classes and three for
  // programmatic identifiers.
  std::vector<std::string> own = {"typelib " + ids::kLibrary.ToString()};
  for (const Guid& clsid : {ids::kRpcClientSU, ids::kRpcServerMU, ids::kRPCDataClass}) {
    own.push_back("class " + clsid.ToString());
  }
  for (const char* prog :
       {"Zorvanetic.RpcClientSU", "Zorvanetic.RpcServerMU", "Zorvanetic.RPCDataClass"}) {
    own.push_back(std::string("progid ") + prog);
  }
  for (const std::string& header : own) {
    // Exactly one is required: zero means a lost record, and up to six would mean that each tool
    // appended its own copy instead of replacing the existing one.
    EXPECT_EQ(std::count_if(contents.records.begin(), contents.records.end(),
                            [&](const auto& r) { return r.header == header; }),
              1)
        << header;
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/sub")) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos)
        << "temporary file left: " << entry.path();
  }
}

TEST_F(RegistryTest, UnwritableRegistryFailsCleanly) {
  // The proc file system does not let processes create folders, so this path fails even when the
  // tests run as root.
  setenv("ZORVANETIC_REGISTRY", "/proc/zorvanetic-no-such-dir/registry", 1);
  LibraryHost host;
  EXPECT_EQ(host.register_server(), static_cast<int32_t>(Status::kRegistryFailure));
  ProcessResult tool = Tool("--register");
  EXPECT_EQ(tool.exit_code, 1);
  EXPECT_NE(tool.err.find("DllRegisterServer failed"), std::string::npos) << tool.err;
}

TEST(RegistryPath, DefaultFollowsTheEnvironment) {
  struct Case {
    const char* registry;
    const char* xdg;
    const char* home;
    const char* expected;
  };
  // The rows run from the strongest setting to the weakest. The third shows that an empty registry
  // variable counts as unset and that a relative data folder is ignored, so the result falls back
  // to the home folder.
  const Case cases[] = {
      {"/r/file", "/x", "/h", "/r/file"},
      {nullptr, "/x", "/h", "/x/zorvanetic/registry"},
      {"", "relative", "/h", "/h/.local/share/zorvanetic/registry"},
      {nullptr, nullptr, "/h", "/h/.local/share/zorvanetic/registry"},
  };
  // A null value removes the variable, which is a different state from setting it to empty text;
  // the table uses both.
  auto set = [](const char* name, const char* value) {
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  };
  // The value is copied because the pointer from getenv may stop being valid once the loop changes
  // HOME.
  std::string saved_home = getenv("HOME") != nullptr ? getenv("HOME") : "";
  for (const Case& c : cases) {
    set("ZORVANETIC_REGISTRY", c.registry);
    set("XDG_DATA_HOME", c.xdg);
    set("HOME", c.home);
    EXPECT_EQ(Registry::DefaultPath(), c.expected);
  }
  unsetenv("ZORVANETIC_REGISTRY");
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", saved_home.c_str(), 1);
}

TEST(RegistryFormat, ParseAndFormatKeepEveryByte) {
  // The samples cover empty text, text before any header, doubled blank lines, comments and values
  // containing an equals sign. Each must survive parsing and formatting unchanged.
  const std::string texts[] = {
      "",
      kForeign,
      "no records at all\n",
      "[a]\nk=v\n\n\n[b]\n# comment\nkey=with=equals\n",
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(Registry::Format(Registry::Parse(text)), text);
  }
  // The key ends at the first equals sign, so "key=with=equals" gives the value "with=equals". An
  // absent key gives nullopt and not empty text.
  RegistryContents parsed = Registry::Parse("[a]\nkey=with=equals\n");
  EXPECT_EQ(parsed.records.at(0).Value("key"), "with=equals");
  EXPECT_EQ(parsed.records.at(0).Value("missing"), std::nullopt);
}

}  // namespace
}  // namespace zorvanetic::testing
