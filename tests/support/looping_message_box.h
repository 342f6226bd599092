#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zorvanetic/platform/event_loop.h"
#include "zorvanetic/platform/message_box.h"

namespace zorvanetic::testing {

// A message box that behaves as a GUI host's modal dialog: while it is shown it runs
// the loop (by default a few passes, as a dialog that the user closes at once), so
// every event goes on being delivered inside it. It records each box and how many
// were open at once.
class LoopingMessageBox {
 public:
  struct Box {
    std::string text;
    std::string title;
  };

  explicit LoopingMessageBox(platform::EventLoop& loop, std::function<void()> while_open = {})
      : loop_(loop), while_open_(std::move(while_open)) {
    previous_ = platform::SetMessageBoxHandler(
        [this](std::string_view text, std::string_view title) { Show(text, title); });
  }
  ~LoopingMessageBox() { platform::SetMessageBoxHandler(std::move(previous_)); }
  LoopingMessageBox(const LoopingMessageBox&) = delete;
  LoopingMessageBox& operator=(const LoopingMessageBox&) = delete;

  const std::vector<Box>& boxes() const { return boxes_; }
  int most_open() const { return most_open_; }
  // Replaces what the box does while it is shown.
  void SetWhileOpen(std::function<void()> while_open) { while_open_ = std::move(while_open); }

 private:
  void Show(std::string_view text, std::string_view title) {
    boxes_.push_back({std::string(text), std::string(title)});
    ++open_;
    most_open_ = std::max(most_open_, open_);
    if (while_open_) {
      std::function<void()> run = while_open_;  // it may replace itself
      run();
    } else {
      for (int pass = 0; pass < 3; ++pass) loop_.Yield();
    }
    --open_;
  }

  platform::EventLoop& loop_;
  std::function<void()> while_open_;
  platform::MessageBoxHandler previous_;
  std::vector<Box> boxes_;
  int open_ = 0;
  int most_open_ = 0;
};

}  // namespace zorvanetic::testing
