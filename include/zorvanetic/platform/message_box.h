#pragma once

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
ZORVANETIC_API MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

ZORVANETIC_API void ShowMessageBox(std::string_view text, std::string_view title);

}  // namespace zorvanetic::platform
