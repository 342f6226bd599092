// Verify that _ObjCollection and _ObjElement, reached through the C++ API and then used only
// through their dispatch interfaces, add, find, count, remove and enumerate, with optional sKey,
// error information and no default member or standard enumerator.
#include <gtest/gtest.h>

#include "surface/library_host.h"
#include "zorvanetic/surface/interfaces/wrap.h"
#include "zorvanetic/surface/runtime/enum_variant.h"

namespace zorvanetic::testing {
namespace {

constexpr InvokeKind kPutRef = InvokeKind::kPropertyPutRef;
// Dispatch ids of the collection's members. Most tests call by these numbers directly; kItem and
// kNewEnum are also compared with what GetIDsOfNames returns.
constexpr int32_t kAdd = 0x60030003, kItem = 0x68030002, kCount = 0x68030001, kRemove = 0x60030004,
                  kNewEnum = 0x68030000;
// Ids of the element's properties. kValue equals kNewEnum above, which is no conflict because an
// id has meaning only within its own interface.
constexpr int32_t kKey = 0x40030000, kValue = 0x68030000;

class CollectionDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts with a new, empty collection and holds it only through its dispatch
    // interface.
    collection_ = Ref<Dispatch>(surface::WrapCollection(std::make_shared<ObjCollection>()));
    ASSERT_TRUE(collection_);
  }
  Dispatch* collection() { return collection_.get(); }

  // Add(Key, Value[, sKey]) by dispatch id; the new element's dispatch interface.
  Ref<Dispatch> Add(const char* key, Variant value, const char* skey = nullptr) {
    // By-reference arguments point to these Variants, so they have to live until the call returns.
    Variant k(key), s(skey != nullptr ? skey : "");
    std::vector<Argument> args = {Argument::ByRef(&k), Argument::ByRef(&value)};
    // Without an sKey the call carries two arguments, which tests a left-out argument rather than
    // an empty one.
    if (skey != nullptr) args.push_back(Argument::ByRef(&s));
    CallResult r = Call(collection(), kAdd, kMethod, args);
    // This cannot be an ASSERT, which returns without a value and so does not compile in a
    // function that returns a Ref.
    EXPECT_EQ(r.status, Status::kOk) << r.error.description;
    return DispatchOf(r.value);
  }
  int32_t Count() { return Call(collection(), kCount, kGet).value.AsInt32(); }
  CallResult Item(Variant index) {
    return Call(collection(), kItem, kGet, {Argument::ByRef(&index)});
  }

  Ref<Dispatch> collection_;
};

TEST_F(CollectionDispatch, AddFindCountRemove) {
  Ref<Dispatch> first = Add("k1", Variant("one"));  // sKey omitted: no lookup key
  Ref<Dispatch> second = Add("k2", Variant(int32_t{2}), "second");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(Count(), 2);

  EXPECT_EQ(Call(first.get(), kKey, kGet).value, Variant("k1"));
  EXPECT_EQ(Call(first.get(), kValue, kGet).value, Variant("one"));

  // "second" is the sKey passed to Add, not the element's Key, which is "k2".
  Ref<Dispatch> by_key = DispatchOf(Item(Variant("second")).value);
  ASSERT_TRUE(by_key);
  // "value" here and "KEY" below both find their members, so the lookup of names ignores case.
  EXPECT_EQ(CallByName(by_key.get(), "value", kGet).value, Variant(int32_t{2}));
  // A number selects by position, counted from 1, and a 16-bit integer serves as well as the
  // 32-bit one used further down.
  Ref<Dispatch> by_position = DispatchOf(Item(Variant(int16_t{1})).value);
  ASSERT_TRUE(by_position);
  EXPECT_EQ(CallByName(by_position.get(), "KEY", kGet).value, Variant("k1"));

  // The element is shared: a change through one reference shows through the other.
  EXPECT_EQ(Call(by_position.get(), kValue, kPut, {Argument::ByValue(Variant("uno"))}).status,
            Status::kOk);
  EXPECT_EQ(Call(first.get(), kValue, kGet).value, Variant("uno"));
  EXPECT_EQ(Call(first.get(), kKey, kPut, {Argument::ByValue(Variant("renamed"))}).status,
            Status::kOk);
  EXPECT_EQ(Call(by_position.get(), kKey, kGet).value, Variant("renamed"));

  Variant key("second");
  EXPECT_EQ(CallByName(collection(), "Remove", kMethod, {Argument::ByRef(&key)}).status,
            Status::kOk);
  EXPECT_EQ(Count(), 1);
  // One element is left after the removal by key, so position 1 is now the element that was added
  // first. It has no sKey, which leaves its position to find it by.
  Variant position(int32_t{1});
  EXPECT_EQ(Call(collection(), kRemove, kMethod, {Argument::ByRef(&position)}).status, Status::kOk);
  EXPECT_EQ(Count(), 0);
}

TEST_F(CollectionDispatch, ValueByReferenceKeepsTheObject) {
  Ref<Dispatch> holder = Add("h", Variant());
  Ref<Dispatch> inner(surface::WrapCollection(std::make_shared<ObjCollection>()));
  // ObjectOf gives the object behind the interface, in the form that a Variant can hold.
  Variant inner_ref(surface::ObjectOf(inner.get()));
  ASSERT_EQ(Call(holder.get(), kValue, kPutRef, {Argument::ByValue(inner_ref)}).status,
            Status::kOk);
  Variant back = Call(holder.get(), kValue, kGet).value;
  ASSERT_TRUE(back.IsObject());
  // The same pointer comes back, so the element stores the object itself and not a copy or some
  // value taken from it.
  EXPECT_EQ(back.AsObject(), inner_ref.AsObject());
  // A by-reference write needs an object.
  EXPECT_EQ(Call(holder.get(), kValue, kPutRef, {Argument::ByValue(Variant("text"))}).error.number,
            13);
}

struct ErrorCase {
  const char* what;
  Variant index;
  int32_t number;
};

TEST_F(CollectionDispatch, FailuresCarryTheirNumbers) {
  Add("k", Variant("v"), "a");
  // The collection holds one element, so position 2 lies just past the end and position 0 just
  // before the start.
  const ErrorCase cases[] = {
      {"missing key", Variant("nope"), 5},
      {"position past the end", Variant(int32_t{2}), 5},
      {"position zero", Variant(int32_t{0}), 5},
      {"index neither text nor number", Variant(TextArray::Make2D(1, 1)), 13},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    CallResult item = Item(c.index);
    EXPECT_EQ(item.status, Status::kFailed);
    EXPECT_EQ(item.error.number, c.number);
    // The table is const, while a by-reference argument needs a Variant that may be written, hence
    // the copy. Remove has to refuse the same index with the same number as Item.
    Variant index = c.index;
    CallResult remove = Call(collection(), kRemove, kMethod, {Argument::ByRef(&index)});
    EXPECT_EQ(remove.error.number, c.number);
  }
  // Only the sKey "a" is taken already; the Key "k2" is new. The refused element must leave no
  // trace, so the count stays at 1.
  Variant key("k2"), value("v2"), duplicate("a");
  CallResult add =
      Call(collection(), kAdd, kMethod,
           {Argument::ByRef(&key), Argument::ByRef(&value), Argument::ByRef(&duplicate)});
  EXPECT_EQ(add.status, Status::kFailed);
  EXPECT_EQ(add.error.number, 457);
  EXPECT_EQ(add.error.source, "Zorvanetic.ObjCollection");
  EXPECT_EQ(Count(), 1);
}

TEST_F(CollectionDispatch, NoDefaultMemberAndNoStandardEnumerator) {
  Add("k", Variant("v"), "a");
  Variant index(int32_t{1});
  // In COM automation, 0 is the id of the default member and -4 that of the standard enumerator.
  // Both are tried as a property and as a method, since a member might answer to only one of them.
  for (int32_t dispid : {0, -4}) {
    SCOPED_TRACE(dispid);
    EXPECT_EQ(Call(collection(), dispid, kGet, {Argument::ByRef(&index)}).status,
              Status::kMemberNotFound);
    EXPECT_EQ(Call(collection(), dispid, kMethod).status, Status::kMemberNotFound);
  }
  // Item and NewEnum do exist, but under ordinary ids that a host finds by name.
  int32_t dispid = 0;
  ASSERT_EQ(collection()->GetIDsOfNames("item", &dispid), Status::kOk);
  EXPECT_EQ(dispid, kItem);
  ASSERT_EQ(collection()->GetIDsOfNames("NewEnum", &dispid), Status::kOk);
  EXPECT_EQ(dispid, kNewEnum);
}

TEST_F(CollectionDispatch, EnumeratorWalksNextSkipResetClone) {
  // The steps below run over a, b, c, d: Next takes a and b, the clone is made in front of c, Skip
  // passes c, and the following Next finds only d.
  for (const char* key : {"a", "b", "c", "d"}) Add(key, Variant(key));
  Variant enum_object = CallByName(collection(), "NewEnum", kGet).value;
  Ref<surface::EnumVariant> walker(surface::InterfaceOf<surface::EnumVariant>(enum_object));
  ASSERT_TRUE(walker);

  auto key_of = [](const Variant& element) {
    Ref<Dispatch> d = DispatchOf(element);
    // An element without a dispatch interface gives "?", so the comparison fails with a readable
    // text instead of a call through null.
    return d ? Call(d.get(), kKey, kGet).value.AsText() : std::string("?");
  };
  Variant batch[3];
  uint32_t fetched = 0;
  EXPECT_EQ(walker->Next(2, batch, &fetched), Status::kOk);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(key_of(batch[0]), "a");
  EXPECT_EQ(key_of(batch[1]), "b");

  Ref<surface::EnumVariant> copy;
  {
    surface::EnumVariant* out = nullptr;
    ASSERT_EQ(walker->Clone(&out), Status::kOk);
    copy = Ref<surface::EnumVariant>(out);
  }
  EXPECT_EQ(walker->Skip(1), Status::kOk);
  EXPECT_EQ(walker->Next(3, batch, &fetched), Status::kFalse);  // only "d" was left
  // With fewer elements left than asked for, the status is kFalse and fetched tells how many
  // entries of the batch are valid, here just the first.
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(key_of(batch[0]), "d");
  // At the end there is nothing to pass over, which is reported as kFalse and not as an error.
  EXPECT_EQ(walker->Skip(1), Status::kFalse);

  EXPECT_EQ(copy->Next(1, batch, &fetched), Status::kOk);  // the clone kept its place
  EXPECT_EQ(key_of(batch[0]), "c");
  EXPECT_EQ(walker->Reset(), Status::kOk);
  // The count may be left out when a single element is asked for, since the status alone then
  // tells whether it came.
  EXPECT_EQ(walker->Next(1, batch, nullptr), Status::kOk);
  EXPECT_EQ(key_of(batch[0]), "a");
}

}  // namespace
}  // namespace zorvanetic::testing
