#include "common/command_line.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "common/version_line.h"
#include "zorvanetic/version.h"

namespace zorvanetic::tools {
namespace {

constexpr size_t kDescriptionColumn = 25;

void Write(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// "  LABEL   description", the description's further lines under its first; a label
// too long for the column puts the description on the next line.
std::string Entry(const std::string& label, const std::string& description) {
  std::string out = "  " + label;
  const std::string indent(kDescriptionColumn, ' ');
  // At least two spaces part label and description, so a label fits up to 21 characters. "--port
  // PORT" makes 13 with its indent and gets 12 spaces; "--call-timeout SECONDS" makes 24, and 24 +
  // 2 > 25 moves the description down.
  if (out.size() + 2 > kDescriptionColumn) {
    out += "\n" + indent;
  } else {
    out.append(kDescriptionColumn - out.size(), ' ');
  }
  for (char c : description) {
    out += c;
    if (c == '\n') out += indent;
  }
  return out + "\n";
}

// "--name TYPE": CLI11 appends its checks to the type name after a colon
// ("PORT:INT in [1 - 65535]"); the ranges are in the descriptions instead.
std::string Label(const CLI::Option& option) {
  std::string label = option.get_name(false, true);
  const std::string type = option.get_type_name();
  if (option.get_type_size() != 0 && !type.empty()) label += " " + type.substr(0, type.find(':'));
  return label;
}

}  // namespace

// app_ is built from the members, not the moved-from parameters, so it must stay declared after
// them.
CommandLine::CommandLine(std::string tool, std::string usage, std::string description,
                         std::string footer)
    : tool_(std::move(tool)),
      usage_(std::move(usage)),
      description_(std::move(description)),
      footer_(std::move(footer)),
      app_(description_, tool_) {
  app_.set_help_flag("--help", "show this help");
  app_.set_version_flag("--version", "", "show the version");
  // An option given twice takes its last value.
  app_.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

CLI::Option* CommandLine::AddFlag(const std::string& name, bool& value,
                                  const std::string& description) {
  return app_.add_flag(name, value, description)->disable_flag_override();
}

void CommandLine::AddHelpEntry(std::string label, std::string description) {
  extra_entries_.emplace_back(std::move(label), std::move(description));
}

void CommandLine::AddExitStatus(int status, std::string meaning) {
  exit_statuses_.emplace_back(status, std::move(meaning));
}

void CommandLine::AddExample(std::string command, std::string what) {
  examples_.emplace_back(std::move(command), std::move(what));
}

std::vector<std::string> CommandLine::SplitEmptyValues(int argc, const char* const* argv,
                                                       std::string* flag_with_value) const {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--") {  // what follows is no option: copied as it is
      args.insert(args.end(), argv + i, argv + argc);
      break;
    }
    if (arg.starts_with("--") && arg.size() > 3 && arg.ends_with('=')) {
      const std::string name(arg.substr(0, arg.size() - 1));
      const CLI::Option* option = app_.get_option_no_throw(name);
      if (option != nullptr && option->get_items_expected_max() == 0) {
        *flag_with_value = name;
      } else if (option != nullptr) {
        args.push_back(name);
        args.emplace_back();
        continue;
      }
    }
    args.emplace_back(arg);
  }
  return args;
}

std::optional<int> CommandLine::Parse(int argc, const char* const* argv) {
  // The build's request for the man page; no user option, so not in the help.
  if (argc == 3 && std::string_view(argv[1]) == "--man-page") {
    Write(stdout, ManPage(argv[2]));
    return 0;
  }
  try {
    // CLI11 reads "--name=" as "--name" alone and takes the next argument as its value.
    std::string flag_with_value;
    std::vector<std::string> args = SplitEmptyValues(argc, argv, &flag_with_value);
    if (!flag_with_value.empty()) return UsageError(flag_with_value + " takes no value");
    std::reverse(args.begin(), args.end());  // CLI11 takes them from the back
    app_.parse(args);
  } catch (const CLI::CallForHelp&) {
    Write(stdout, Help());
    return 0;
  } catch (const CLI::CallForVersion&) {
    Write(stdout, VersionLine(tool_));
    return 0;
  } catch (const CLI::ParseError& e) {
    return UsageError(e.what());
  }
  return std::nullopt;
}

int CommandLine::UsageError(std::string_view reason) const {
  // No line end is added after usage_, so the usage text must bring its own.
  Write(stderr, tool_ + ": " + std::string(reason) + "\n" + usage_);
  return kExitUsage;
}

std::string CommandLine::Help() const {
  std::string out = usage_ + "\n" + description_ + "\n\n";
  for (const CLI::Option* option : app_.get_options()) {
    if (option->get_name() == "--help" || option->get_name() == "--version") continue;
    out += Entry(Label(*option), option->get_description());
  }
  for (const auto& [label, description] : extra_entries_) out += Entry(label, description);
  out += Entry("--help", app_.get_help_ptr()->get_description());
  out += Entry("--version", app_.get_version_ptr()->get_description());
  if (!footer_.empty()) out += "\n" + footer_;
  if (!exit_statuses_.empty()) {
    out += "\nExit status:\n";
    for (const auto& [status, meaning] : exit_statuses_) {
      std::string line = "  " + std::to_string(status) + "  ";
      const std::string indent(line.size(), ' ');
      for (char c : meaning) {
        line += c;
        if (c == '\n') line += indent;
      }
      out += line + "\n";
    }
  }
  if (!examples_.empty()) {
    out += "\nExamples:\n";
    for (const auto& [command, what] : examples_) {
      out += "  " + command + "\n";
      std::string line = "      ";
      for (char c : what) {
        line += c;
        if (c == '\n') line += "      ";
      }
      out += line + "\n";
    }
  }
  return out;
}

namespace {

// `text` as roff input: backslashes and hyphens escaped, and no line that starts with
// a control character or a blank (either would change what the line does).
std::string Roff(std::string_view text, bool keep_lines = false) {
  std::string out;
  bool line_start = true;
  for (char c : text) {
    if (line_start && !keep_lines && c == ' ') continue;  // filled text: the indent goes
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    line_start = false;
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
      line_start = c == '\n';
    }
  }
  return out;
}

// Paragraphs, split at empty lines, each after a .PP.
std::string Paragraphs(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    size_t end = text.find("\n\n");
    std::string_view paragraph = text.substr(0, end);
    while (!paragraph.empty() && paragraph.back() == '\n') paragraph.remove_suffix(1);
    if (!paragraph.empty()) out += ".PP\n" + Roff(paragraph) + "\n";
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 2);
  }
  return out;
}

// An option's label in bold, the types after its names in italics: "--port PORT".
std::string Term(const std::string& label) {
  const size_t space = label.find(' ');
  if (space == std::string::npos) return "\\fB" + Roff(label) + "\\fR";
  return "\\fB" + Roff(label.substr(0, space)) + "\\fR \\fI" + Roff(label.substr(space + 1)) +
         "\\fR";
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string CommandLine::ManPage(std::string_view summary) const {
  std::string out = ".\\\" Made by " + tool_ + " --man-page from the declarations of its --help.\n";
  out += ".TH \"" + Upper(tool_) + "\" 1 \"\" \"" + tool_ + " " + std::string(kVersionText) +
         "\" \"User Commands\"\n";
  out += ".SH NAME\n" + Roff(tool_) + " \\- " + Roff(summary) + "\n";

  // The usage lines without "usage: ", each form of the command a line of its own.
  out += ".SH SYNOPSIS\n.nf\n";
  std::string_view usage = usage_;
  constexpr std::string_view kUsagePrefix = "usage: ";
  if (usage.starts_with(kUsagePrefix)) usage.remove_prefix(kUsagePrefix.size());
  for (bool first = true; !usage.empty(); first = false) {
    const size_t end = usage.find('\n');
    std::string_view line = usage.substr(0, end);
    if (!first && line.size() >= kUsagePrefix.size()) line.remove_prefix(kUsagePrefix.size());
    if (line.starts_with(tool_)) {
      out += "\\fB" + Roff(tool_) + "\\fR" + Roff(line.substr(tool_.size()), true) + "\n";
    } else {
      out += Roff(line, true) + "\n";
    }
    if (end == std::string_view::npos) break;
    usage.remove_prefix(end + 1);
  }
  out += ".fi\n";

  out += ".SH DESCRIPTION\n" + Paragraphs(description_) + Paragraphs(footer_);

  out += ".SH OPTIONS\n";
  auto entry = [&out](const std::string& label, const std::string& description) {
    out += ".TP\n" + Term(label) + "\n" + Roff(description) + "\n";
  };
  for (const CLI::Option* option : app_.get_options()) {
    if (option->get_name() == "--help" || option->get_name() == "--version") continue;
    entry(Label(*option), option->get_description());
  }
  for (const auto& [label, description] : extra_entries_) entry(label, description);
  entry("--help", app_.get_help_ptr()->get_description());
  entry("--version", app_.get_version_ptr()->get_description());

  out += ".SH \"EXIT STATUS\"\n";
  for (const auto& [status, meaning] : exit_statuses_) {
    out += ".TP\n.B " + std::to_string(status) + "\n" + Roff(meaning) + "\n";
  }
  out += ".SH EXAMPLES\n";
  for (const auto& [command, what] : examples_) {
    out += ".PP\n.nf\n.RS\n" + Roff(command, true) + "\n.RE\n.fi\n" + Roff(what) + "\n";
  }
  return out;
}

std::optional<long long> ParseWholeNumber(std::string_view text, long long low, long long high) {
  long long value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  // Each test catches a different input: "12x" stops before the end, and a number too big for long
  // long is read to its end but leaves value at 0, which only the error code tells from a real 0.
  // A leading plus sign or space is refused too.
  if (text.empty() || error != std::errc() || stop != end || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

}  // namespace zorvanetic::tools
