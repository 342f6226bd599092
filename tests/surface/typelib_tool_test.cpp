// Verify that zorvanetic-typelib, run as a process, prints the type library as JSON matching the
// member tables transcribed in expected_members.json, and as IDL text with every member in slot
// order.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "support/process.h"
#include "surface/json.h"
#include "zorvanetic/surface/runtime/guid.h"

namespace zorvanetic::testing {
namespace {

// Loads the tables that the tool's output is compared with. The path is built from the source
// folder, so the tests do not depend on the folder they are started in. Classes and members are
// stored as plain arrays, so their fields are reached by position and the column order is part of
// the fixture's format.
Json Expected() {
  std::ifstream in(std::string(ZV_SOURCE_DIR) + "/tests/surface/expected_members.json");
  std::stringstream text;
  text << in.rdbuf();
  return ParseJson(text.str());
}

// A failed run is recorded with EXPECT because the ASSERT macros return from the function without
// a value and cannot be used where a Json is returned. The tool's error text is added to the
// message.
Json ToolJson() {
  ProcessResult run = RunProcess(ToolPath("zorvanetic-typelib"), {"--json"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return ParseJson(run.out);
}

// An argument in the fixture's words: "name type, by reference, optional, default X".
std::string Describe(const Json& arg) {
  std::string out = arg["name"].Str();
  // An unnamed argument starts directly with its type, without a leading space, because the result
  // must equal the fixture's text exactly.
  if (!out.empty()) out += " ";
  out += arg["type"].Str();
  if (arg["by_ref"].Bool()) out += ", by reference";
  if (arg["optional"].Bool()) out += ", optional";
  if (!arg["default"].IsNull()) out += ", default " + arg["default"].Str();
  return out;
}

TEST(TypelibTool, JsonMatchesTheMemberTables) {
  Json expected = Expected(), actual = ToolJson();
  for (const char* key : {"name", "version", "description"}) {
    EXPECT_EQ(actual[key].Str(), expected["library"][key].Str()) << key;
  }
  EXPECT_TRUE(actual["contains_controls"].Bool());
  EXPECT_FALSE(actual["help_file"].Bool());

  const Json::Array& classes = actual["classes"].Arr();
  ASSERT_EQ(classes.size(), expected["classes"].Arr().size());
  // A set drops repeats, so two classes or interfaces sharing an identifier would make the final
  // count too small.
  std::set<std::string> guids;
  for (size_t i = 0; i < classes.size(); ++i) {
    // The columns are name, default interface, event interface and kind. Rows are matched by
    // position, so the order of classes in the output is checked too.
    const Json& want = expected["classes"][i];
    EXPECT_EQ(classes[i]["name"].Str(), want[0].Str());
    EXPECT_EQ(classes[i]["default_interface"].Str(), want[1].Str());
    // The null state is compared first, so a class without events must print null and the text is
    // read only where a name is expected.
    EXPECT_EQ(classes[i]["event_interface"].IsNull(), want[2].IsNull());
    if (!want[2].IsNull()) {
      EXPECT_EQ(classes[i]["event_interface"].Str(), want[2].Str());
    }
    EXPECT_EQ(classes[i]["kind"].Str(), want[3].Str());
    guids.insert(classes[i]["guid"].Str());
  }

  const Json::Array& interfaces = actual["interfaces"].Arr();
  ASSERT_EQ(interfaces.size(), expected["interfaces"].Arr().size());
  for (size_t i = 0; i < interfaces.size(); ++i) {
    const Json& got = interfaces[i];
    const Json& want = expected["interfaces"][i];
    SCOPED_TRACE(want["name"].Str());
    EXPECT_EQ(got["name"].Str(), want["name"].Str());
    EXPECT_EQ(got["kind"].Str(), want["kind"].Str());
    EXPECT_EQ(got["version"].Str(), "1.0");
    EXPECT_TRUE(got["hidden"].Bool());
    EXPECT_TRUE(got["non_extensible"].Bool());
    EXPECT_EQ(got["automation_only"].Bool(), want["kind"].Str() == "dual");
    guids.insert(got["guid"].Str());

    const Json::Array& members = got["members"].Arr();
    // This is fatal because the loop below indexes the fixture by the tool's member count.
    ASSERT_EQ(members.size(), want["members"].Arr().size());
    for (size_t m = 0; m < members.size(); ++m) {
      // The columns are name, kind, dispatch id, list of arguments and result type.
      const Json& row = want["members"][m];
      SCOPED_TRACE("slot " + std::to_string(m + 1) + " " + row[0].Str());
      EXPECT_EQ(members[m]["name"].Str(), row[0].Str());
      EXPECT_EQ(members[m]["kind"].Str(), row[1].Str());
      EXPECT_EQ(members[m]["dispid"].Str(), row[2].Str());
      // Arguments are compared as lists of phrases, so a mismatch prints both complete lists in
      // readable form.
      std::vector<std::string> got_args, want_args;
      for (const Json& a : members[m]["args"].Arr()) got_args.push_back(Describe(a));
      for (const Json& a : row[3].Arr()) want_args.push_back(a.Str());
      EXPECT_EQ(got_args, want_args);
      EXPECT_EQ(members[m]["result"].Str(), row[4].Str());
      // The interface-wide setting concerns properties only; methods and events must print false
      // even where it is on.
      bool property = row[1].Str() != "method" && row[1].Str() != "event";
      EXPECT_EQ(members[m]["not_browsable"].Bool(),
                property && want["properties_not_browsable"].Bool());
    }
  }
  // Thirteen distinct, well-formed identifiers plus the library's own.
  guids.insert(actual["guid"].Str());
  // The library's identifier is inserted just before this, so it is included in the count.
  EXPECT_EQ(guids.size(), 13u);
  for (const std::string& g : guids) EXPECT_TRUE(surface::Guid::Parse(g).has_value()) << g;
}

TEST(TypelibTool, IdlIsTheDefaultAndListsEveryMember) {
  ProcessResult idl = RunProcess(ToolPath("zorvanetic-typelib"), {});
  ASSERT_EQ(idl.exit_code, 0) << idl.err;
  // With no option the tool must print the same bytes as with --idl.
  EXPECT_EQ(RunProcess(ToolPath("zorvanetic-typelib"), {"--idl"}).out, idl.out);
  EXPECT_NE(idl.out.find("library Zorvanetic ["), std::string::npos);
  EXPECT_NE(idl.out.find("description \"Marrowick Zorvanetic ActiveX Controls\""),
            std::string::npos);

  // Members appear in slot order within their interface.
  Json expected = Expected();
  for (const Json& iface : expected["interfaces"].Arr()) {
    size_t at = idl.out.find("interface " + iface["name"].Str() + " [");
    ASSERT_NE(at, std::string::npos) << iface["name"].Str();
    for (const Json& row : iface["members"].Arr()) {
      // The dispatch id and the kind are matched together because the read and write members of
      // one property can share an id.
      std::string needle = "[" + row[2].Str() + ", " + row[1].Str();
      size_t next = idl.out.find(needle, at);
      ASSERT_NE(next, std::string::npos) << iface["name"].Str() << " " << row[0].Str();
      size_t name = idl.out.find(" " + row[0].Str() + "(", next);
      // The name must stand on the same line as its id. If it is not found, the position is npos,
      // the largest value, and the comparison fails as it should.
      EXPECT_LT(name, idl.out.find('\n', next)) << row[0].Str();
      // The next search starts beyond this match, so a member printed too early is not found in
      // its place and the order is enforced.
      at = next + 1;
    }
  }
}

// The library's own HostLoop interface is printed apart from the published ones, in
// both forms, so no published table gains a member.
TEST(TypelibTool, OwnInterfacesAreListedApartFromThePublishedOnes) {
  Json expected = Expected(), actual = ToolJson();
  const Json::Array& own = actual["own_interfaces"].Arr();
  ASSERT_EQ(own.size(), expected["own_interfaces"].Arr().size());
  for (size_t i = 0; i < own.size(); ++i) {
    const Json& want = expected["own_interfaces"][i];
    EXPECT_EQ(own[i]["name"].Str(), want["name"].Str());
    EXPECT_EQ(own[i]["kind"].Str(), want["kind"].Str());
    EXPECT_TRUE(surface::Guid::Parse(own[i]["guid"].Str()).has_value());
    const Json::Array& members = own[i]["members"].Arr();
    ASSERT_EQ(members.size(), want["members"].Arr().size());
    for (size_t m = 0; m < members.size(); ++m) {
      EXPECT_EQ(members[m]["name"].Str(), want["members"][m][0].Str());
      EXPECT_EQ(members[m]["kind"].Str(), want["members"][m][1].Str());
      EXPECT_EQ(members[m]["dispid"].Str(), want["members"][m][2].Str());
      EXPECT_TRUE(members[m]["args"].Arr().empty());
    }
    // Each of the library's own interfaces must have an identifier that differs from those of all
    // the published ones.
    for (const Json& published : actual["interfaces"].Arr()) {
      EXPECT_NE(published["guid"].Str(), own[i]["guid"].Str());
    }
  }

  ProcessResult idl = RunProcess(ToolPath("zorvanetic-typelib"), {});
  // The note divides the output: the published classes come before it and HostLoop after it.
  // Comparing positions proves the separation, which finding the texts alone would not.
  size_t note = idl.out.find("// The library's own additions");
  size_t host_loop = idl.out.find("interface HostLoop [");
  ASSERT_NE(note, std::string::npos);
  ASSERT_NE(host_loop, std::string::npos);
  EXPECT_LT(idl.out.rfind("  class "), note);  // after every published class
  EXPECT_LT(note, host_loop);
  EXPECT_NE(idl.out.find("void DoEvents();", host_loop), std::string::npos);
}

TEST(TypelibTool, BadUsageExitsWithTwo) {
  // The cases are an unknown option, an option without its required path, and an argument too
  // many. Such misuse exits with 2, while a well-formed command whose library cannot be loaded
  // exits with 1.
  const std::vector<std::vector<std::string>> cases = {
      {"--frobnicate"}, {"--register"}, {"--json", "extra"}};
  for (const auto& args : cases) {
    ProcessResult r = RunProcess(ToolPath("zorvanetic-typelib"), args);
    EXPECT_EQ(r.exit_code, 2) << args[0];
    EXPECT_NE(r.err.find("usage:"), std::string::npos);
  }
  ProcessResult missing =
      RunProcess(ToolPath("zorvanetic-typelib"), {"--register", "/nonexistent/lib.so"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("cannot load"), std::string::npos);
  // A bare name is a file in the current folder, not a search along the library path.
  ProcessResult bare = RunProcess(ToolPath("zorvanetic-typelib"), {"--register", "libc.so.6"});
  EXPECT_EQ(bare.exit_code, 1);
  EXPECT_NE(bare.err.find("cannot load ./libc.so.6"), std::string::npos) << bare.err;
}

// Requested help goes to standard output with exit code 0, unlike the usage text for a bad
// command, which goes to the error stream.
TEST(TypelibTool, HelpExplainsEveryOption) {
  ProcessResult help = RunProcess(ToolPath("zorvanetic-typelib"), {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* option : {"--idl", "--json", "--register", "--unregister", "--help"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace zorvanetic::testing
