#pragma once

#include <string>

#include "zorvanetic/automation/object.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/export.h"

namespace zorvanetic {

// One entry of an ObjCollection: a free key text and a value. A plain value is
// stored as a copy; an object reference is stored shared.
class ZORVANETIC_API ObjElement : public Object {
 public:
  std::string Key;

  Variant Value() const { return value_; }  // an object comes back as the same reference
  void SetValue(const Variant& value) { value_ = value; }
  void SetValueRef(ObjectRef object) { value_ = Variant(std::move(object)); }

 private:
  Variant value_;
};

using ObjElementRef = std::shared_ptr<ObjElement>;

}  // namespace zorvanetic
