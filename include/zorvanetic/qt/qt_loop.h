#pragma once

#include <memory>

#include "zorvanetic/export.h"
#include "zorvanetic/platform/event_loop.h"

namespace zorvanetic::qt {

// The library's loop run from the Qt event loop of the calling thread (a Qt Widgets or
// Qt Core program): a QSocketNotifier watches the loop's backend descriptor and a
// QTimer its next time-out, so socket events, timer ticks and posted work are
// delivered by Qt with no thread of the library's and no periodic wake-up. Every wait
// of the library (a blocking CallFunction, WaitUntil, a box) processes Qt's events
// while it waits, so windows stay responsive and Qt's timers go on.
//
// Detaches when destroyed (or by Detach()). Needs a QCoreApplication (or
// QApplication) on the thread; the attachment must end before the loop does.
class ZORVANETIC_API Attachment {
 public:
  Attachment() noexcept;
  Attachment(Attachment&& other) noexcept;
  Attachment& operator=(Attachment&& other) noexcept;
  ~Attachment();
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;

  bool Attached() const noexcept;
  void Detach() noexcept;

 private:
  friend Attachment Attach(platform::EventLoop& loop);
  struct ZORVANETIC_HIDDEN Impl;
  explicit Attachment(std::unique_ptr<Impl> impl) noexcept;
  std::unique_ptr<Impl> impl_;
};

// Attaches `loop` to the Qt event loop of the calling thread.
[[nodiscard]] ZORVANETIC_API Attachment Attach(platform::EventLoop& loop);

}  // namespace zorvanetic::qt
