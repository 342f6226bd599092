// Verify that the message box writes one "title: text" line by default and that an installed
// handler replaces it.
#include "zorvanetic/platform/message_box.h"

#include <gtest/gtest.h>

#include "support/message_box_recorder.h"

namespace zorvanetic::testing {
namespace {

TEST(MessageBoxTest, DefaultWritesOneLineToStandardError) {
  ::testing::internal::CaptureStderr();
  platform::ShowMessageBox("Errore n.13: Type mismatch", "Server DataArrival");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Server DataArrival: Errore n.13: Type mismatch\n");
}

TEST(MessageBoxTest, InstalledHandlerReceivesTextAndTitleUntilRemoved) {
  {
    MessageBoxRecorder recorder;
    platform::ShowMessageBox("text", "title");
    ASSERT_EQ(recorder.boxes().size(), 1u);
    EXPECT_EQ(recorder.boxes()[0].text, "text");
    EXPECT_EQ(recorder.boxes()[0].title, "title");
  }
  ::testing::internal::CaptureStderr();
  platform::ShowMessageBox("again", "Default");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Default: again\n");
}

TEST(MessageBoxTest, HandlerMayReplaceItselfWhileShown) {
  int calls = 0;
  platform::MessageBoxHandler previous;
  previous = platform::SetMessageBoxHandler([&](std::string_view, std::string_view) {
    ++calls;
    platform::SetMessageBoxHandler([&](std::string_view, std::string_view) { calls += 10; });
  });
  platform::ShowMessageBox("a", "b");
  platform::ShowMessageBox("a", "b");
  platform::SetMessageBoxHandler(previous);
  EXPECT_EQ(calls, 11);
}

}  // namespace
}  // namespace zorvanetic::testing
