#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "zorvanetic/export.h"

namespace zorvanetic {

// A received text that parameter lists parsed from it may go on pointing into. It
// grows in place only at its end, which leaves every byte a list points at where it
// was; any other change gives it a text of its own while a list still shares the old
// one, so a list never sees its values change or vanish. A copy is a text of its own.
class ZORVANETIC_API HeldText {
 public:
  HeldText() = default;
  HeldText(const HeldText& other);
  HeldText& operator=(const HeldText& other);
  HeldText(HeldText&&) noexcept = default;
  HeldText& operator=(HeldText&&) noexcept = default;

  const std::string& str() const { return text_ ? *text_ : Empty(); }
  size_t size() const { return text_ ? text_->size() : 0; }

  void Append(std::string_view piece);
  void Assign(std::string text);
  void Clear();

  // The text as a parameter list keeps it (null while there is none).
  std::shared_ptr<const std::string> Share() const { return text_; }

 private:
  static const std::string& Empty();
  // Whether a list shares the text.
  bool Shared() const { return text_.use_count() > 1; }

  std::shared_ptr<std::string> text_;
};

}  // namespace zorvanetic
