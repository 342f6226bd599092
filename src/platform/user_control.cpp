#include "zorvanetic/platform/user_control.h"

namespace zorvanetic::platform {

struct UserControl::Impl {
  int32_t width = 0;
  int32_t height = 0;
  bool user_mode = true;
};

UserControl::UserControl() : impl_(std::make_unique<Impl>()) {}
UserControl::~UserControl() = default;

int32_t UserControl::Width() const { return impl_->width; }
int32_t UserControl::Height() const { return impl_->height; }
void UserControl::SetWidth(int32_t twips) { impl_->width = twips; }
void UserControl::SetHeight(int32_t twips) { impl_->height = twips; }

void UserControl::ContainerResize(int32_t width, int32_t height) {
  impl_->width = width;
  impl_->height = height;
  UserControl_Resize();
}

bool UserControl::UserMode() const { return impl_->user_mode; }
void UserControl::SetUserMode(bool user_mode) { impl_->user_mode = user_mode; }

void UserControl::UserControl_Initialize() {}
void UserControl::UserControl_Resize() {}

}  // namespace zorvanetic::platform
