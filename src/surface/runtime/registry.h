#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zorvanetic/export.h"

namespace zorvanetic::surface {

// One record of the registry file: a "[header]" line and "key=value" lines. The
// lines are kept exactly as read, so records of other libraries survive unchanged.
struct RegistryRecord {
  std::string header;              // e.g. "class {GUID}"
  std::vector<std::string> lines;  // each ending in '\n'

  std::optional<std::string> Value(std::string_view key) const;
  void Add(std::string_view key, std::string_view value);
};

struct RegistryContents {
  std::string preamble;  // lines before the first record
  std::vector<RegistryRecord> records;

  const RegistryRecord* Find(std::string_view header) const;
};

// The file-backed registry of components. Changes take an exclusive lock on
// "<file>.lock" and replace the file atomically (a temporary file renamed over
// it), so two registrations at once never lose or tear records.
class Registry {
 public:
  // $ZORVANETIC_REGISTRY, else $XDG_DATA_HOME/zorvanetic/registry, else
  // ~/.local/share/zorvanetic/registry.
  static std::string DefaultPath();

  explicit Registry(std::string path = DefaultPath()) : path_(std::move(path)) {}
  const std::string& Path() const { return path_; }

  // The contents now (empty when the file does not exist). Throws Error on a read failure.
  RegistryContents Read() const;
  // Reads, edits and writes back under the lock. Throws Error when the file
  // cannot be locked, read or written; the file is then unchanged.
  void Update(const std::function<void(RegistryContents&)>& edit);

  static RegistryContents Parse(std::string_view text);
  static std::string Format(const RegistryContents& contents);

 private:
  std::string path_;
};

}  // namespace zorvanetic::surface
