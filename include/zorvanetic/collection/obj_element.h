#pragma once

#include <memory>
#include <string>

#include "zorvanetic/automation/object.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/export.h"

namespace zorvanetic {

// One entry of an ObjCollection: a free key text and a value. A plain value is
// stored as a copy; an object reference is stored shared.
class ZORVANETIC_API ObjElement : public Object {
 public:
  ObjElement();
  ~ObjElement() override;
  ObjElement(const ObjElement&) = delete;
  ObjElement& operator=(const ObjElement&) = delete;

  // The free key text (not the key the element is filed under in its collection).
  const std::string& Key() const;
  void SetKey(std::string key);

  Variant Value() const;  // an object comes back as the same reference
  void SetValue(const Variant& value);
  void SetValueRef(ObjectRef object);

 private:
  struct ZORVANETIC_HIDDEN Impl;
  std::unique_ptr<Impl> impl_;
};

using ObjElementRef = std::shared_ptr<ObjElement>;

}  // namespace zorvanetic
