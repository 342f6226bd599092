#include "record/held_text.h"

#include <utility>

namespace zorvanetic {

HeldText::HeldText(const HeldText& other) {
  if (other.size() > 0) text_ = std::make_shared<std::string>(other.str());
}

HeldText& HeldText::operator=(const HeldText& other) {
  if (this != &other) Assign(other.str());
  return *this;
}

const std::string& HeldText::Empty() {
  static const std::string empty;
  return empty;
}

void HeldText::Append(std::string_view piece) {
  if (!text_) text_ = std::make_shared<std::string>();
  text_->append(piece);
}

void HeldText::Assign(std::string text) {
  // A shared string is replaced, not overwritten, so its other holders keep their text.
  if (text_ && !Shared()) {
    *text_ = std::move(text);
  } else {
    text_ = std::make_shared<std::string>(std::move(text));
  }
}

void HeldText::Clear() {
  if (text_ && !Shared()) {
    text_->clear();
  } else {
    text_.reset();
  }
}

}  // namespace zorvanetic
