// Verify that every tool's man page holds NAME, SYNOPSIS, DESCRIPTION, OPTIONS, EXIT STATUS and
// EXAMPLES, is what the tool's own declarations make now (so it cannot drift from --help), names
// every option and exit status of --help, and shows cleanly with man -l.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace zorvanetic::testing {
namespace {

const char* const kTools[] = {"zorvanetic-call", "zorvanetic-serve", "zorvanetic-typelib",
                              "zorvanetic-bench"};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string PagePath(const std::string& tool) {
  return std::string(ZV_BINARY_DIR) + "/man/" + tool + ".1";
}

// `text` as the page writes it in roff: hyphens as "\-".
std::string RoffHyphens(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

class ManPageTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ManPageTest, HasEverySectionInOrder) {
  const std::string page = ReadFile(PagePath(GetParam()));
  size_t at = 0;
  for (const char* section : {".SH NAME\n", ".SH SYNOPSIS\n", ".SH DESCRIPTION\n", ".SH OPTIONS\n",
                              ".SH \"EXIT STATUS\"\n", ".SH EXAMPLES\n"}) {
    const size_t found = page.find(section, at);
    EXPECT_NE(found, std::string::npos) << section << " missing or out of order in\n" << page;
    if (found != std::string::npos) at = found;
  }
  EXPECT_NE(page.find(".SH NAME\n" + RoffHyphens(GetParam()) + " \\- "), std::string::npos) << page;
}

// The page the build made is the one the tool's declarations make now.
TEST_P(ManPageTest, IsWhatTheToolPrintsFromItsDeclarations) {
  const std::string page = ReadFile(PagePath(GetParam()));
  const std::string name_line = ".SH NAME\n" + RoffHyphens(GetParam()) + " \\- ";
  const size_t start = page.find(name_line);
  ASSERT_NE(start, std::string::npos) << page;
  const size_t from = start + name_line.size();
  const std::string summary = std::regex_replace(page.substr(from, page.find('\n', from) - from),
                                                 std::regex(R"(\\-)"), "-");
  const ProcessResult made = RunProcess(ToolPath(GetParam()), {"--man-page", summary});
  EXPECT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(made.out, page);
}

// Every option and every exit status the help lists has its entry in the page.
TEST_P(ManPageTest, NamesEveryOptionAndExitStatusOfTheHelp) {
  const std::string page = ReadFile(PagePath(GetParam()));
  const ProcessResult help = RunProcess(ToolPath(GetParam()), {"--help"});
  ASSERT_EQ(help.exit_code, 0);
  const std::string exit_section = page.substr(page.find(".SH \"EXIT STATUS\""));
  std::istringstream lines(help.out);
  std::string line;
  bool in_exit_status = false;
  int options = 0, statuses = 0;
  const std::regex option(R"(^  (-[^ ]+|NAME=VALUE)( .*)?$)");
  const std::regex status(R"(^  (\d+)  .*$)");
  std::smatch match;
  while (std::getline(lines, line)) {
    if (line == "Exit status:") in_exit_status = true;
    if (line.empty()) in_exit_status = false;
    if (in_exit_status && std::regex_match(line, match, status)) {
      ++statuses;
      EXPECT_NE(exit_section.find(".TP\n.B " + match[1].str() + "\n"), std::string::npos) << line;
    } else if (!in_exit_status && std::regex_match(line, match, option) &&
               line.find(GetParam()) == std::string::npos) {
      ++options;
      EXPECT_NE(page.find(".TP\n\\fB" + RoffHyphens(match[1].str()) + "\\fR"), std::string::npos)
          << line;
    }
  }
  EXPECT_GE(options, 3) << help.out;
  EXPECT_GE(statuses, 3) << help.out;
}

// man -l lays it out without a warning: the sections as headings, the synopsis's lines whole.
TEST_P(ManPageTest, ShowsCleanlyWithMan) {
  const ProcessResult shown = RunProcess("/usr/bin/env", {"MANWIDTH=100", "LC_ALL=C.UTF-8", "man",
                                                          "-P", "cat", "-l", PagePath(GetParam())});
  ASSERT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_EQ(shown.err, "");
  for (const char* heading : {"\nNAME\n", "\nSYNOPSIS\n", "\nDESCRIPTION\n", "\nOPTIONS\n",
                              "\nEXIT STATUS\n", "\nEXAMPLES\n"}) {
    EXPECT_NE(shown.out.find(heading), std::string::npos) << heading << "\n" << shown.out;
  }
  // The first usage line of the help, whole, on one line of the synopsis.
  const ProcessResult help = RunProcess(ToolPath(GetParam()), {"--help"});
  const std::string usage = help.out.substr(7, help.out.find('\n') - 7);  // after "usage: "
  EXPECT_NE(shown.out.find("\n       " + usage + "\n"), std::string::npos) << shown.out;
  // groff itself finds nothing to warn about.
  const ProcessResult checked =
      RunProcess("/usr/bin/groff", {"-man", "-ww", "-z", PagePath(GetParam())});
  EXPECT_EQ(checked.exit_code, 0);
  EXPECT_EQ(checked.err, "");
}

INSTANTIATE_TEST_SUITE_P(Tools, ManPageTest, ::testing::ValuesIn(kTools),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return std::regex_replace(name, std::regex("-"), "_");
                         });

}  // namespace
}  // namespace zorvanetic::testing
