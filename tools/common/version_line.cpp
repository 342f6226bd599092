/*
 * Joins tool name and version text into one line for printing.
 */
#include "common/version_line.h"

#include "zorvanetic/version.h"

namespace zorvanetic::tools {

std::string VersionLine(std::string_view tool) {
  return std::string(tool) + " " + kVersionText + "\n";
}

}  // namespace zorvanetic::tools
