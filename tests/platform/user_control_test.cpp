// Verify that a user control keeps its size in twips and is told of every container resize.
#include "zorvanetic/platform/user_control.h"

#include <gtest/gtest.h>

#include <vector>

namespace zorvanetic::platform {
namespace {

// A control that, like the library's controls, keeps a fixed size.
class FixedSizeControl : public UserControl {
 public:
  FixedSizeControl() { UserControl_Initialize(); }
  std::vector<std::pair<int32_t, int32_t>> seen;
  int initialized = 0;

 protected:
  void UserControl_Initialize() override {
    ++initialized;
    SetWidth(450);
    SetHeight(450);
  }
  void UserControl_Resize() override {
    seen.emplace_back(Width(), Height());
    SetWidth(450);
    SetHeight(450);
  }
};

TEST(UserControlTest, ResizeIsReportedWithTheNewSizeAndMayBeUndone) {
  FixedSizeControl control;
  EXPECT_EQ(control.initialized, 1);
  EXPECT_EQ(control.Width(), 450);
  EXPECT_EQ(control.Height(), 450);
  control.ContainerResize(3000, 1200);
  control.ContainerResize(0, 0);
  ASSERT_EQ(control.seen.size(), 2u);
  EXPECT_EQ(control.seen[0], std::make_pair(3000, 1200));
  EXPECT_EQ(control.seen[1], std::make_pair(0, 0));
  EXPECT_EQ(control.Width(), 450);
  EXPECT_EQ(control.Height(), 450);
  EXPECT_TRUE(control.UserMode());
  control.SetUserMode(false);
  EXPECT_FALSE(control.UserMode());
}

}  // namespace
}  // namespace zorvanetic::platform
