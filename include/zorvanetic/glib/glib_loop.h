#pragma once

#include <memory>

#include "zorvanetic/export.h"
#include "zorvanetic/platform/event_loop.h"

// GLib's own declaration of the type, repeated so that this header needs no GLib headers.
typedef struct _GMainContext GMainContext;

namespace zorvanetic::glib {

// The library's loop run from a GLib main context (a GTK program's, or any other):
// its socket events, timer ticks and posted work are dispatched by the context, with
// no thread of the library's and no periodic wake-up, and every wait of the library
// (a blocking CallFunction, WaitUntil, a box that runs the loop) runs the context's
// iterations while it waits, so the program's windows and sources go on meanwhile.
//
// Detaches when destroyed (or by Detach()): the loop then blocks in the system again
// for its waits. The attachment must end before the loop and the context do, on the
// thread that runs both.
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
  friend Attachment Attach(platform::EventLoop& loop, GMainContext* context);
  struct ZORVANETIC_HIDDEN Impl;
  explicit Attachment(std::unique_ptr<Impl> impl) noexcept;
  std::unique_ptr<Impl> impl_;
};

// Attaches `loop` to `context` (null: the default main context). A loop is attached
// to one host at a time.
[[nodiscard]] ZORVANETIC_API Attachment Attach(platform::EventLoop& loop,
                                               GMainContext* context = nullptr);

}  // namespace zorvanetic::glib
