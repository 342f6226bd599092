#include "zorvanetic/platform/message_box.h"

#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "platform/thread_owned.h"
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

// The process's one handler. Loops on several threads show their boxes at once, each on
// its own thread, while any thread may set the handler: it is read and set under a lock,
// and called outside it (a handler may take its time, or set another).
struct Handler {
  std::mutex mutex;
  MessageBoxHandler handler;
};

Handler& CurrentHandler() {
  static Handler current;
  return current;
}

struct QueuedBox {
  std::string text;
  std::string title;
};

// Boxes raised on this thread while one of them is open, shown after it in order.
struct BoxQueue {
  bool open = false;
  std::deque<QueuedBox> waiting;
  size_t left_out = 0;  // boxes past the bound since the last one queued
};

BoxQueue& ThreadBoxes() {
  static ThreadOwned<BoxQueue> queues;
  return queues.Get();
}

std::string LeftOutText(size_t count) {
  return count == 1 ? std::string("1 more message was left out")
                    : std::to_string(count) + " more messages were left out";
}

void Show(std::string_view text, std::string_view title) {
  // Copy first: the handler may replace itself while the box is shown.
  MessageBoxHandler handler;
  {
    Handler& current = CurrentHandler();
    std::lock_guard lock(current.mutex);
    handler = current.handler;
  }
  if (handler) {
    handler(text, title);
  } else {
    DefaultMessageBox(text, title);
  }
}

// Where the boxes left out belong in the order: before the next box queued.
void NoteLeftOut(BoxQueue& queue) {
  if (queue.left_out == 0) return;
  queue.waiting.push_back({LeftOutText(queue.left_out), std::string(kMessageBoxNoteTitle)});
  queue.left_out = 0;
}

class OpenBox {
 public:
  explicit OpenBox(BoxQueue& queue) : queue_(queue) { queue_.open = true; }
  ~OpenBox() { queue_.open = false; }
  OpenBox(const OpenBox&) = delete;
  OpenBox& operator=(const OpenBox&) = delete;

 private:
  BoxQueue& queue_;
};

}  // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  Handler& current = CurrentHandler();
  std::lock_guard lock(current.mutex);
  return std::exchange(current.handler, std::move(handler));
}

void ShowMessageBox(std::string_view text, std::string_view title) {
  BoxQueue& queue = ThreadBoxes();
  if (queue.open) {
    if (queue.waiting.size() >= kMaxQueuedMessageBoxes) {
      ++queue.left_out;
      return;
    }
    NoteLeftOut(queue);
    queue.waiting.push_back({std::string(text), std::string(title)});
    return;
  }
  OpenBox open(queue);
  Show(text, title);
  for (;;) {
    if (queue.waiting.empty()) NoteLeftOut(queue);
    if (queue.waiting.empty()) return;
    QueuedBox next = std::move(queue.waiting.front());
    queue.waiting.pop_front();
    Show(next.text, next.title);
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
