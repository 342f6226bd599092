/*
 * Swaps in a message box handler that stores the text and title of each box and returns at once,
 * so a test can check afterwards what was shown.
 */
#pragma once

#include <string>
#include <vector>

#include "zorvanetic/platform/message_box.h"

namespace zorvanetic::testing {

// Installs itself as the message box for its lifetime and records every box shown.
class MessageBoxRecorder {
 public:
  struct Box {
    std::string text;
    std::string title;
  };

  MessageBoxRecorder() {
    previous_ =
        platform::SetMessageBoxHandler([this](std::string_view text, std::string_view title) {
          boxes_.push_back({std::string(text), std::string(title)});
        });
  }
  // The installed lambda holds `this`, so the earlier handler must be back before the object goes.
  ~MessageBoxRecorder() { platform::SetMessageBoxHandler(std::move(previous_)); }
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

  const std::vector<Box>& boxes() const { return boxes_; }
  void clear() { boxes_.clear(); }

 private:
  std::vector<Box> boxes_;
  platform::MessageBoxHandler previous_;
};

}  // namespace zorvanetic::testing
