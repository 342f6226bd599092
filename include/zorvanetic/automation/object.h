#pragma once

#include <memory>
#include <optional>

#include "zorvanetic/export.h"

namespace zorvanetic {

class Variant;

// Base of every object a Variant can refer to. Objects are shared, never copied.
class ZORVANETIC_API Object : public std::enable_shared_from_this<Object> {
 public:
  virtual ~Object();

  // The object's default value, used when the object is turned into text.
  // An object without one answers nullopt.
  virtual std::optional<Variant> DefaultValue() const;
};

using ObjectRef = std::shared_ptr<Object>;

}  // namespace zorvanetic
