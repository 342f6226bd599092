/*
 * Finds the upper-case form of a code point by binary search in a compiled-in table, with ASCII
 * computed directly.
 */
#include "automation/unicode_upper.h"

#include <algorithm>
#include <iterator>

namespace zorvanetic::text {

namespace {

struct Mapping {
  char32_t from;
  char32_t to;
};

// Must be sorted by the from field, or the binary search misses entries.
constexpr Mapping kMappings[] = {
#include "automation/unicode_upper_table.inc"
};

}  // namespace

char32_t UnicodeSimpleUpper(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
  auto it = std::lower_bound(std::begin(kMappings), std::end(kMappings), cp,
                             [](const Mapping& m, char32_t value) { return m.from < value; });
  // A code point without an entry is returned unchanged.
  return (it != std::end(kMappings) && it->from == cp) ? it->to : cp;
}

}  // namespace zorvanetic::text
