/*
 * Hosts one control the way a form designer would, through two references to the same object: one
 * to its dispatch interface, one to its design interface. Create fills both or neither, and the
 * other methods use whichever they need. While nothing is held, sizes read as 0, names, properties
 * and face come back empty, and Resize reports kUnexpected.
 */
#include "surface/design/design_container.h"

#include <algorithm>

#include "zorvanetic/surface/typelib/type_library.h"

namespace zorvanetic::surface {

DesignContainer::~DesignContainer() { Clear(); }

// Gives back both references and nulls them, so a second call does nothing.
void DesignContainer::Clear() {
  if (design_ != nullptr) design_->Release();
  if (dispatch_ != nullptr) dispatch_->Release();
  design_ = nullptr;
  dispatch_ = nullptr;
}

Status DesignContainer::Create(ClassFactory* factory) {
  if (factory == nullptr) return Status::kInvalidArgument;
  // The earlier control goes first, so a failed Create leaves the container empty.
  Clear();
  void* out = nullptr;
  Status status = factory->CreateInstance(Dispatch::kIid, &out);
  if (Failed(status)) return status;
  dispatch_ = static_cast<Dispatch*>(out);
  design_ = Query<DesignControl>(dispatch_);
  if (design_ == nullptr) {
    Clear();
    return Status::kNoInterface;
  }
  // If the control refuses design time, the caller gets that status but the control stays held.
  return design_->SetUserMode(false);
}

Status DesignContainer::Resize(int32_t width, int32_t height) {
  return design_ == nullptr ? Status::kUnexpected : design_->SetExtent(width, height);
}

int32_t DesignContainer::Width() const {
  int32_t width = 0, height = 0;
  if (design_ != nullptr) design_->GetExtent(&width, &height);
  return width;
}

int32_t DesignContainer::Height() const {
  int32_t width = 0, height = 0;
  if (design_ != nullptr) design_->GetExtent(&width, &height);
  return height;
}

std::vector<std::string> DesignContainer::BrowsableProperties() const {
  std::vector<std::string> names;
  const InterfaceInfo* info = nullptr;
  if (dispatch_ == nullptr || Failed(dispatch_->GetTypeInfo(&info))) return names;
  for (const MemberInfo& m : info->members) {
    // A property can have several rows under one name, such as a getter and a setter; the search
    // below keeps the first, in table order.
    bool property = m.kind != MemberKind::kMethod && m.kind != MemberKind::kEvent;
    std::string name(m.name);
    if (property && !m.not_browsable &&
        std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(name);
    }
  }
  return names;
}

PropertyBag DesignContainer::SaveProperties() const {
  PropertyBag bag;
  if (design_ != nullptr) design_->Save(&bag);
  return bag;
}

void DesignContainer::SetRunTime(bool run_time) {
  if (design_ != nullptr) design_->SetUserMode(run_time);
}

bool DesignContainer::Visible() const {
  bool visible = false;
  if (design_ != nullptr) design_->IsVisible(&visible);
  return visible;
}

FaceImage DesignContainer::Face() const {
  FaceImage image;
  if (design_ != nullptr) design_->DrawFace(&image);
  return image;
}

}  // namespace zorvanetic::surface
