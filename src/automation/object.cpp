/*
 * Answers with no default value, which makes an object's text form fail.
 */
#include "zorvanetic/automation/object.h"

#include "zorvanetic/automation/variant.h"

namespace zorvanetic {

Object::~Object() = default;

std::optional<Variant> Object::DefaultValue() const { return std::nullopt; }

}  // namespace zorvanetic
