// Verify that an ObjElement copies plain values, shares objects and starts empty.
#include "zorvanetic/collection/obj_element.h"

#include <gtest/gtest.h>

#include <memory>

#include "test_helpers.h"

namespace zorvanetic {
namespace {

using collection_test::Probe;

TEST(ObjElement, StartsWithEmptyKeyAndEmptyValue) {
  ObjElement element;
  EXPECT_EQ(element.Key(), "");
  EXPECT_TRUE(element.Value().IsEmpty());
}

TEST(ObjElement, KeyIsAFreeField) {
  ObjElement element;
  element.SetKey("label");
  EXPECT_EQ(element.Key(), "label");
  element.SetKey("");
  EXPECT_EQ(element.Key(), "");
}

TEST(ObjElement, PlainValueIsACopy) {
  ObjElement element;
  Variant value(std::string("abc"));
  element.SetValue(value);
  value = Variant(int32_t{7});
  EXPECT_TRUE(collection_test::SameValue(element.Value(), Variant("abc")));

  Variant read = element.Value();
  // Value() must not expose the stored value: overwriting what it returned leaves "abc" in place.
  read = Variant(NullValue{});
  EXPECT_TRUE(collection_test::SameValue(element.Value(), Variant("abc")));
}

TEST(ObjElement, ObjectValueIsSharedWhicheverWayItIsStored) {
  auto by_ref = std::make_shared<Probe>();
  auto by_value = std::make_shared<Probe>();
  ObjElement first;
  ObjElement second;
  // SetValueRef takes the object pointer itself and SetValue takes it wrapped in a Variant; both
  // must end in the same sharing.
  first.SetValueRef(by_ref);
  second.SetValue(Variant(by_value));
  by_ref->property = 1;
  by_value->property = 2;
  EXPECT_EQ(first.Value().AsObject(), by_ref);
  EXPECT_EQ(second.Value().AsObject(), by_value);
  std::static_pointer_cast<Probe>(first.Value().AsObject())->property = 3;
  EXPECT_EQ(by_ref->property, 3);
}

TEST(ObjElement, HoldsItsObjectUntilTheValueIsReplacedOrTheElementGoes) {
  auto probe = std::make_shared<Probe>();
  std::weak_ptr<Probe> watch = probe;
  auto element = std::make_shared<ObjElement>();
  element->SetValueRef(probe);
  probe.reset();
  EXPECT_FALSE(watch.expired());
  // Replacing the object with a plain number must release the old share at once.
  element->SetValue(Variant(int16_t{1}));
  EXPECT_TRUE(watch.expired());

  probe = std::make_shared<Probe>();
  watch = probe;
  element->SetValueRef(probe);
  probe.reset();
  element.reset();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace zorvanetic
