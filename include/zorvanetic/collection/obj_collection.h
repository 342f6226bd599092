#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zorvanetic/automation/object.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/collection/obj_element.h"
#include "zorvanetic/export.h"

namespace zorvanetic {

// Walks a collection's entries from position 1 upwards, as a snapshot taken when
// it was made.
class ZORVANETIC_API ObjEnumerator : public Object {
 public:
  // Up to `count` next entries (fewer at the end).
  std::vector<Variant> Next(uint32_t count);
  // Skips `count` entries; false when fewer were left.
  bool Skip(uint32_t count);
  void Reset() { position_ = 0; }
  std::shared_ptr<ObjEnumerator> Clone() const;

  explicit ObjEnumerator(std::vector<ObjElementRef> entries) : entries_(std::move(entries)) {}

 private:
  std::vector<ObjElementRef> entries_;
  size_t position_ = 0;
};

// An ordered collection of ObjElements, each optionally filed under a unique text
// key. Key look-up, Add and Remove are O(1) on average; position look-up is O(log n).
// Errors: 5 for a missing key or position, 457 for a duplicate key, 13 for an index
// that is neither a text nor a number.
class ZORVANETIC_API ObjCollection : public Object {
 public:
  ObjCollection();
  ~ObjCollection() override;

  ObjElementRef Add(std::string_view Key, const Variant& Value,
                    std::optional<std::string_view> sKey = std::nullopt);
  ObjElementRef Item(const Variant& vntIndexKey) const;
  int32_t Count() const;
  void Remove(const Variant& vntIndexKey);
  std::shared_ptr<ObjEnumerator> NewEnum() const;

  // Fast paths for the server, same semantics as Item/Remove with a text key.
  ObjElementRef FindKey(std::string_view key) const;  // nullptr when absent
  bool RemoveKey(std::string_view key);                // false when absent

 private:
  struct Store;
  std::unique_ptr<Store> store_;
};

}  // namespace zorvanetic
