#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvanetic::tools {

inline constexpr int kExitUsage = 2;

// A tool's command line, read with CLI11, so that every tool's help, version and
// usage errors look alike. The help is the usage lines, the description, one entry
// per option with its description beside it, then the footer; a usage error is
// "TOOL: REASON" and the usage lines, on standard error, with exit status 2.
class CommandLine {
 public:
  CommandLine(std::string tool, std::string usage, std::string description,
              std::string footer = "");

  CLI::App& App() { return app_; }
  // A flag: true when given; "--flag=VALUE" is a usage error.
  CLI::Option* AddFlag(const std::string& name, bool& value, const std::string& description);
  // An entry of the help for what CLI11 does not hold itself (free arguments).
  void AddHelpEntry(std::string label, std::string description);
  // The exit statuses, in the help after the footer and in the man page's EXIT STATUS.
  void AddExitStatus(int status, std::string meaning);
  // An example command line and what it does, in the help and in the man page's EXAMPLES.
  void AddExample(std::string command, std::string what);

  // Reads argv; "--name=" gives the option an empty value, as "--name=VALUE" gives it
  // VALUE. nullopt: go on and run. Otherwise the exit status to leave with, once
  // the help or the version went to standard output, or a usage error to standard error.
  std::optional<int> Parse(int argc, const char* const* argv);
  // Reports a usage error the tool found in a value itself; the exit status for it.
  int UsageError(std::string_view reason) const;

  std::string Help() const;
  // The same help as a man page (roff, section 1) with NAME, SYNOPSIS, DESCRIPTION,
  // OPTIONS, EXIT STATUS and EXAMPLES; `summary` is the line of its NAME section.
  // "TOOL --man-page SUMMARY" prints it, for the build to install: the page and
  // --help are made from the same declarations, so they cannot drift apart.
  std::string ManPage(std::string_view summary) const;

 private:
  // argv without the program name, "--name=" of an option that takes a value split
  // into "--name" and an empty argument; a flag given so is named in `flag_with_value`.
  std::vector<std::string> SplitEmptyValues(int argc, const char* const* argv,
                                            std::string* flag_with_value) const;

  std::string tool_, usage_, description_, footer_;
  std::vector<std::pair<std::string, std::string>> extra_entries_;
  std::vector<std::pair<int, std::string>> exit_statuses_;
  std::vector<std::pair<std::string, std::string>> examples_;
  CLI::App app_;
};

// A whole number in [low, high], in decimal; nullopt for anything else.
std::optional<long long> ParseWholeNumber(std::string_view text, long long low, long long high);

}  // namespace zorvanetic::tools
