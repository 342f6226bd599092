#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zorvanetic::testing {

// A parsed JSON value, enough to read the type-library tool's output and fixtures.
struct Json {
  using Array = std::vector<Json>;
  using Object = std::map<std::string, Json>;
  std::variant<std::nullptr_t, bool, double, std::string, Array, Object> value;

  bool IsNull() const { return std::holds_alternative<std::nullptr_t>(value); }
  bool Bool() const { return std::get<bool>(value); }
  const std::string& Str() const { return std::get<std::string>(value); }
  const Array& Arr() const { return std::get<Array>(value); }
  const Object& Obj() const { return std::get<Object>(value); }
  const Json& operator[](const std::string& key) const { return Obj().at(key); }
  const Json& operator[](size_t i) const { return Arr().at(i); }
};

// Parses a whole JSON text; throws std::runtime_error on malformed input.
Json ParseJson(std::string_view text);

}  // namespace zorvanetic::testing
