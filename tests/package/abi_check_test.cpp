// Verify that scripts/abi_check.sh fails a library whose binary interface changed incompatibly
// under the same soname (a public class's layout, a removed function, no record for a new
// soname) and passes one that only added to it or changed what sits behind a private pointer.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "package/package_fixture.h"

namespace zorvanetic::testing {
namespace {

// Runs the check script on small libraries compiled on the spot. A Library holds the pieces of
// source text that vary, Build pastes them into a header and a source file and compiles them, and
// Check hands the result to the script. The tests record one library as the baseline and then
// check another against it in the same baseline directory, so recording has to come first. The
// script's exit code carries the verdict: 0 for a pass, 1 for an incompatible change or a missing
// record, 2 for wrong usage.
constexpr char kScript[] = ZV_SOURCE_DIR "/scripts/abi_check.sh";

// A small library in the shape of the project's: a public value type, a class whose data is
// behind a private pointer, hidden symbols unless marked.
struct Library {
  std::string extent_fields = "int width; int height;";
  // Declared here and defined in extra_definitions, so the two change together: a member defined
  // without its declaration does not compile.
  std::string box_members = "int Get() const;";
  // The default Get reads impl_->a, so a replacement has to keep a field of that name while Get
  // stays.
  std::string impl_fields = "int a = 1;";
  std::string extra_definitions = "int Box::Get() const { return impl_->a; }";
  // Names the baseline record, libshape.so.1.abi, while the file on disk is libshape.so in every
  // case.
  std::string soname = "libshape.so.1";
};

// The temporary stream closes at the end of the statement, so the text is on disk before the
// compiler starts. A failed write is not reported here.
void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Builds `library` into `dir` (dir/include/shape.h, dir/libshape.so) with debug information.
void Build(const std::string& dir, const Library& library) {
  // A failed ASSERT returns from Build alone, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  ASSERT_EQ(RunProcess("/bin/mkdir", {"-p", dir + "/include"}).exit_code, 0);
  Write(dir + "/include/shape.h",
        "#pragma once\n"
        "namespace shape {\n"
        "struct __attribute__((visibility(\"default\"))) Extent { " +
            library.extent_fields +
            " };\n"
            "class __attribute__((visibility(\"default\"))) Box {\n"
            " public:\n"
            "  Box();\n"
            "  ~Box();\n"
            "  Extent Size() const;\n  " +
            library.box_members +
            "\n"
            " private:\n"
            "  struct Impl;\n"
            "  Impl* impl_;\n"
            "};\n"
            "}  // namespace shape\n");
  Write(dir + "/shape.cpp", "#include \"shape.h\"\nnamespace shape {\nstruct Box::Impl { " +
                                library.impl_fields +
                                " };\n"
                                "Box::Box() : impl_(new Impl) {}\n"
                                "Box::~Box() { delete impl_; }\n"
                                "Extent Box::Size() const { return Extent{}; }\n" +
                                library.extra_definitions + "\n}  // namespace shape\n");
  // A new field in Extent alters no symbol name, so symbols alone could not show it; -g adds the
  // description of the types.
  ProcessResult built =
      RunProcess(ZV_CXX_COMPILER, {"-g", "-O2", "-fPIC", "-shared", "-fvisibility=hidden",
                                   "-Wl,-soname," + library.soname, "-I" + dir + "/include",
                                   dir + "/shape.cpp", "-o", dir + "/libshape.so"});
  ASSERT_EQ(built.exit_code, 0) << built.err;
}

// Compares with the record by default, and writes the record when given --baseline. It asserts
// nothing itself, since several callers expect a failing exit code.
ProcessResult Check(const std::string& dir, const std::string& baseline_dir,
                    const std::vector<std::string>& options = {}) {
  std::vector<std::string> args = {kScript,     "--library",      dir + "/libshape.so",
                                   "--headers", dir + "/include", "--baseline-dir",
                                   baseline_dir};
  args.insert(args.end(), options.begin(), options.end());
  return RunProcess("/bin/bash", args, std::chrono::minutes(2));
}

// Each case records the first library as the baseline, then checks the second against it.
struct ChangeCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  Library changed;
  int exit_code;
  const char* says;  // a text the check's output holds
};

// Starts from the default library, so a case differs from the baseline only in what its function
// sets. A plain function pointer accepts the lambdas because they capture nothing.
Library Changed(void (*change)(Library&)) {
  Library library;
  change(library);
  return library;
}

// What counts is what callers have compiled in. With four-byte ints a third field takes Extent
// from 8 bytes to 12, which breaks them, whereas Box holds only a pointer to Impl, whose growth
// they never see.
const ChangeCase kCases[] = {
    {"Unchanged", Library{}, 0, "has the interface recorded"},
    {"PublicValueTypeGrew",
     Changed([](Library& l) { l.extent_fields = "int width; int height; int depth;"; }), 1,
     "changed incompatibly"},
    {"PublicFieldRetyped", Changed([](Library& l) { l.extent_fields = "int width; long height;"; }),
     1, "changed incompatibly"},
    {"FunctionRemoved", Changed([](Library& l) {
       l.box_members = "";
       l.extra_definitions = "";
     }),
     1, "changed incompatibly"},
    {"VirtualFunctionAdded", Changed([](Library& l) {
       // The first virtual function gives Box a vtable pointer, which on a 64-bit system moves
       // impl_ from offset 0 to 8, although no function was removed.
       l.box_members = "int Get() const; virtual int Depth() const;";
       l.extra_definitions += " int Box::Depth() const { return 0; }";
     }),
     1, "changed incompatibly"},
    {"FunctionAdded", Changed([](Library& l) {
       // A non-virtual function leaves the layout alone, so the check passes but has to name the
       // addition.
       l.box_members = "int Get() const; int Twice() const;";
       l.extra_definitions += " int Box::Twice() const { return 2 * Get(); }";
     }),
     0, "Twice"},
    {"PrivateImplementationGrew",
     Changed([](Library& l) { l.impl_fields = "int a = 1; long b = 2; double c[4] = {};"; }), 0,
     "has the interface recorded"},
    {"NewSonameWithoutRecord", Changed([](Library& l) { l.soname = "libshape.so.2"; }), 1,
     "make abi-baseline"},
};

class AbiCheck : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(AbiCheck, DecidesByWhatChanged) {
  ScratchDir scratch;
  ASSERT_NO_FATAL_FAILURE(Build(scratch / "before", Library{}));
  ProcessResult recorded = Check(scratch / "before", scratch / "abi", {"--baseline"});
  ASSERT_EQ(recorded.exit_code, 0) << recorded.out << recorded.err;
  ASSERT_TRUE(FileExists(scratch / "abi/libshape.so.1.abi"));

  // Records are found by soname, so the case with libshape.so.2 fails for want of a record
  // although its interface is the same.
  ASSERT_NO_FATAL_FAILURE(Build(scratch / "after", GetParam().changed));
  ProcessResult checked = Check(scratch / "after", scratch / "abi");
  EXPECT_EQ(checked.exit_code, GetParam().exit_code) << checked.out << checked.err;
  // Both streams are searched, so a case need not say which one carries its message.
  EXPECT_NE((checked.out + checked.err).find(GetParam().says), std::string::npos)
      << checked.out << checked.err;
}

INSTANTIATE_TEST_SUITE_P(Changes, AbiCheck, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Recording over a baseline the library no longer keeps says so, and the check then passes.
TEST(AbiBaseline, RecordingOverAnIncompatibleOneWarnsAndThenPasses) {
  ScratchDir scratch;
  ASSERT_NO_FATAL_FAILURE(Build(scratch / "before", Library{}));
  ASSERT_EQ(Check(scratch / "before", scratch / "abi", {"--baseline"}).exit_code, 0);
  ASSERT_NO_FATAL_FAILURE(
      Build(scratch / "after", Changed([](Library& l) { l.extent_fields = "int width;"; })));

  // Extent now has one field instead of two. The second recording succeeds with a warning and
  // replaces the record; were the old one kept, the check below would return 1.
  ProcessResult recorded = Check(scratch / "after", scratch / "abi", {"--baseline"});
  EXPECT_EQ(recorded.exit_code, 0) << recorded.err;
  EXPECT_NE(recorded.out.find("WARNING: the previous record is not compatible"), std::string::npos)
      << recorded.out;
  ProcessResult checked = Check(scratch / "after", scratch / "abi");
  EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
}

// Exit code 2 keeps a broken setup apart from a changed interface, which gives 1. The first call
// names a directory that was never built, the second passes a build directory that does not exist
// in place of the options.
TEST(AbiBaseline, AMissingLibraryOrBuildIsAUsageError) {
  ScratchDir scratch;
  EXPECT_EQ(Check(scratch / "nothing", scratch / "abi").exit_code, 2);
  ProcessResult unbuilt = RunProcess("/bin/bash", {kScript, scratch / "no-build"});
  EXPECT_EQ(unbuilt.exit_code, 2);
  EXPECT_NE(unbuilt.err.find("not a configured build"), std::string::npos) << unbuilt.err;
}

}  // namespace
}  // namespace zorvanetic::testing
