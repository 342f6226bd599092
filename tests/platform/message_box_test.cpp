// Verify that the message box writes one "title: text" line by default, that an installed
// handler replaces it, and that boxes raised while one is open (its handler runs the loop) are
// queued, bounded and counted instead of nested.
#include "zorvanetic/platform/message_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/looping_message_box.h"
#include "support/message_box_recorder.h"
#include "zorvanetic/platform/event_loop.h"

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

// Each posted job raises a box while the first one is open: they wait their turn.
TEST(MessageBoxTest, BoxesRaisedWhileOneIsOpenAreShownAfterItInOrder) {
  platform::EventLoop loop;
  LoopingMessageBox box(loop);
  std::vector<std::string> returned;
  for (const char* text : {"second", "third"}) {
    loop.Post([&returned, text] {
      platform::ShowMessageBox(text, "T");
      returned.push_back(text);  // the caller goes on at once
    });
  }
  platform::ShowMessageBox("first", "T");
  ASSERT_EQ(box.boxes().size(), 3u);
  EXPECT_EQ(box.boxes()[0].text, "first");
  EXPECT_EQ(box.boxes()[1].text, "second");
  EXPECT_EQ(box.boxes()[2].text, "third");
  EXPECT_EQ(box.most_open(), 1);
  EXPECT_EQ(returned, (std::vector<std::string>{"second", "third"}));
}

struct FloodCase {
  const char* name;
  size_t raised_while_open;
  size_t boxes_after_the_first;  // queued ones plus the note, if any
  const char* note;              // text of the note, or nullptr
};

TEST(MessageBoxTest, FloodOfBoxesIsBoundedAndTheNextBoxSaysHowManyWereLeftOut) {
  const size_t bound = platform::kMaxQueuedMessageBoxes;
  const FloodCase cases[] = {
      {"fits", bound, bound, nullptr},
      {"one over", bound + 1, bound + 1, "1 more message was left out"},
      {"far over", bound + 1000, bound + 1, "1000 more messages were left out"},
  };
  for (const FloodCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform::EventLoop loop;
    LoopingMessageBox box(loop, [&] {
      box.SetWhileOpen(nullptr);  // the queued boxes close at once
      for (size_t i = 0; i < c.raised_while_open; ++i) {
        platform::ShowMessageBox("flood " + std::to_string(i), "Server DataArrival");
      }
    });
    platform::ShowMessageBox("first", "Server DataArrival");
    ASSERT_EQ(box.boxes().size(), 1 + c.boxes_after_the_first);
    EXPECT_EQ(box.most_open(), 1);
    EXPECT_EQ(box.boxes()[bound].text, "flood " + std::to_string(bound - 1));
    if (c.note != nullptr) {
      EXPECT_EQ(box.boxes().back().text, c.note);
      EXPECT_EQ(box.boxes().back().title, platform::kMessageBoxNoteTitle);
    } else {
      EXPECT_EQ(box.boxes().back().title, "Server DataArrival");
    }
  }
}

// Boxes left out are counted where they fell: the note comes before later boxes.
TEST(MessageBoxTest, NoteOfBoxesLeftOutComesBeforeTheBoxesRaisedAfterThem) {
  platform::EventLoop loop;
  const size_t bound = platform::kMaxQueuedMessageBoxes;
  size_t shown = 0;
  LoopingMessageBox box(loop, [&] {
    if (shown++ == 0) {
      for (size_t i = 0; i < bound + 2; ++i) platform::ShowMessageBox("early", "T");
    } else if (shown == 2) {
      platform::ShowMessageBox("late", "T");  // raised while the first queued box is open
    }
  });
  platform::ShowMessageBox("first", "T");
  ASSERT_EQ(box.boxes().size(), 1 + bound + 2);
  EXPECT_EQ(box.boxes()[bound + 1].text, "2 more messages were left out");
  EXPECT_EQ(box.boxes()[bound + 2].text, "late");
}

}  // namespace
}  // namespace zorvanetic::testing
