#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zorvanetic/automation/object.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/collection/obj_element.h"
#include "zorvanetic/collection/obj_enumerator.h"
#include "zorvanetic/export.h"

namespace zorvanetic {

// An ordered collection of ObjElements, each optionally filed under a unique text
// key. Positions run from 1 (the oldest remaining entry) to Count; removing an
// entry moves every later one up by one.
//
// Keys compare exactly, byte for byte: letter case matters ("a" and "A" are two
// keys). The empty text is never a key.
//
// An index (Item, Remove) is a key when it holds text, even a text of digits, and
// a position when it holds a number: Int16 and Int32 as they are, Double and Date
// rounded half to even, Boolean as -1 (True) or 0 (False), which are never valid
// positions. A number outside 1..Count (NaN and infinities included) fails with 5;
// any other kind (Empty, Null, array, object, error) fails with 13.
//
// Errors: 5 "Invalid procedure call or argument" for a missing key or position,
// 457 "This key is already associated with an element of this collection" for a
// duplicate key (nothing is added), 13 "Type mismatch" for an index of another kind.
//
// Cost: entries sit in insertion-sequence slots, a hash map leads from key to slot
// and a Fenwick tree counts the live slots, so key look-up, Add and Remove are
// O(1) on average (plus O(log n) to keep the tree), and position look-up is
// O(log n). Dead slots are compacted away once they outnumber the live ones (and
// are at least 64), which costs O(n) but keeps Remove amortized O(log n) and the
// dead slots no more numerous than the live ones.
class ZORVANETIC_API ObjCollection : public Object {
 public:
  ObjCollection();
  ~ObjCollection() override;

  // Files a new element holding `Value` (an object shared, anything else copied)
  // under `sKey` when it is non-empty; `Key` only sets the element's Key field.
  ObjElementRef Add(std::string_view Key, const Variant& Value,
                    std::optional<std::string_view> sKey = std::nullopt);
  ObjElementRef Item(const Variant& vntIndexKey) const;
  int32_t Count() const;
  void Remove(const Variant& vntIndexKey);
  std::shared_ptr<ObjEnumerator> NewEnum() const;

  // Fast paths for the server, same semantics as Item/Remove with a text key.
  ObjElementRef FindKey(std::string_view key) const;  // nullptr when absent
  bool RemoveKey(std::string_view key);               // false when absent

 private:
  struct Store;
  std::unique_ptr<Store> store_;
};

}  // namespace zorvanetic
