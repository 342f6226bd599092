#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "zorvanetic/export.h"

namespace zorvanetic::platform {

// The process-wide message box: shows `text` under `title` with an OK button and
// returns when it has been closed. The default handler writes "title: text" as one
// line to standard error. A GUI host installs a dialog (which runs the host loop
// while shown); tests install a recorder.
using MessageBoxHandler = std::function<void(std::string_view text, std::string_view title)>;

// Installs a handler (an empty one restores the default) and returns the previous one.
// One handler serves the process; any thread may set it, and each box is shown on the
// thread that raised it (loops on several threads may show boxes at once).
ZORVANETIC_API MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// Shows a box and returns once it has been closed. Boxes do not nest: one raised on
// this thread while another is open (its handler runs the loop) is queued and shown
// after the open one closes, in order, and its caller goes on at once. Past
// kMaxQueuedMessageBoxes waiting, boxes are only counted; the next box shown then
// says how many were left out, under the title kMessageBoxNoteTitle.
ZORVANETIC_API void ShowMessageBox(std::string_view text, std::string_view title);

inline constexpr size_t kMaxQueuedMessageBoxes = 64;
inline constexpr std::string_view kMessageBoxNoteTitle = "Zorvanetic";

}  // namespace zorvanetic::platform
