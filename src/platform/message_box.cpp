#include "zorvanetic/platform/message_box.h"

#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "zorvanetic/automation/error.h"
#include "zorvanetic/platform/event.h"

namespace zorvanetic::platform {

namespace {

void DefaultMessageBox(std::string_view text, std::string_view title) {
  std::string line;
  line.reserve(title.size() + text.size() + 3);
  line.append(title).append(": ").append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

MessageBoxHandler& CurrentHandler() {
  static MessageBoxHandler handler;
  return handler;
}

}  // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  return std::exchange(CurrentHandler(), std::move(handler));
}

void ShowMessageBox(std::string_view text, std::string_view title) {
  // Copy first: the handler may replace itself while the box is shown.
  MessageBoxHandler handler = CurrentHandler();
  if (handler) {
    handler(text, title);
  } else {
    DefaultMessageBox(text, title);
  }
}

void ReportHandlerFailure(const char* event_name) noexcept {
  try {
    try {
      throw;
    } catch (const Error& e) {
      ShowMessageBox(ErrorBoxText(e.Number(), e.Description()), event_name);
    } catch (const std::exception& e) {
      ShowMessageBox(e.what(), event_name);
    } catch (...) {
      ShowMessageBox("Unknown failure in an event handler", event_name);
    }
  } catch (...) {
    // A failing message box must not take the loop down.
  }
}

}  // namespace zorvanetic::platform
