// Verify that the dual interfaces' typed methods run the same members as Invoke: values go in
// and come back in their C++ types, by-reference arguments are written back, an omitted optional
// argument is a null pointer, objects come back as counted interfaces, a null result pointer is
// refused, and failures leave their error information.
#include <gtest/gtest.h>

#include "surface/library_host.h"
#include "zorvanetic/surface/interfaces/obj_collection_interface.h"
#include "zorvanetic/surface/interfaces/rpc_data_class_interface.h"
#include "zorvanetic/surface/interfaces/wrap.h"
#include "zorvanetic/surface/runtime/enum_variant.h"

namespace zorvanetic::testing {
namespace {

// The fixture wraps new C++ objects directly, without loading the library file, so these tests
// exercise the interface code linked into the test program. Each Ref takes over the reference
// returned by its wrap function and releases it when the test ends, and no state passes between
// tests.
class TypedMethods : public ::testing::Test {
 protected:
  Ref<surface::RPCDataClassInterface> record_{
      surface::WrapRecord(std::make_shared<RPCDataClass>())};
  Ref<surface::ObjCollectionInterface> collection_{
      surface::WrapCollection(std::make_shared<ObjCollection>())};
};

TEST_F(TypedMethods, RecordPropertiesAndParameters) {
  EXPECT_EQ(record_->SetServerListeningPort(8123), Status::kOk);
  int32_t port = 0;
  EXPECT_EQ(record_->ServerListeningPort(&port), Status::kOk);
  EXPECT_EQ(port, 8123);
  // The result pointer is checked even though the property itself could be read; the call reports
  // kInvalidArgument and does not write through null.
  EXPECT_EQ(record_->ServerListeningPort(nullptr), Status::kInvalidArgument);

  std::string name = "Città", value;
  Variant number(int32_t{42});
  EXPECT_EQ(record_->SetParameterValue(name, number), Status::kOk);
  EXPECT_EQ(record_->GetParameterValue(name, &value), Status::kOk);
  EXPECT_EQ(value, "42");

  // The array starts out default-constructed, so its elements can come only from the call, with
  // the name in row 1 and the value in row 2.
  TextArray list;
  EXPECT_EQ(record_->GetParametersList(list), Status::kOk);  // written back
  EXPECT_EQ(list.At(1, 1), "Città");
  EXPECT_EQ(list.At(2, 1), "42");

  std::string text = "a\r\nb", converted;
  EXPECT_EQ(record_->ConvertVbCrLf(text, &converted), Status::kOk);
  EXPECT_EQ(converted, "a%10%13b");
  // The text is passed by reference, yet the converted form comes back only through the result
  // pointer and the input keeps its line break.
  EXPECT_EQ(text, "a\r\nb");

  Variant local_port(int32_t{7}), local_host("here");
  std::string message;
  EXPECT_EQ(record_->PrepareMessage(local_port, local_host, &message), Status::kOk);
  EXPECT_NE(message.find("ServerPort:7\r\n"), std::string::npos) << message;
}

TEST_F(TypedMethods, FailureLeavesErrorInformation) {
  EXPECT_EQ(record_->SetServerApplicationName("two\r\nlines"), Status::kFailed);
  surface::ErrorInfo info;
  ASSERT_EQ(record_->GetErrorInfo(&info), Status::kOk);
  EXPECT_EQ(info.number, 5);
  EXPECT_EQ(info.source, "Zorvanetic.RPCDataClass");
  std::string name;
  // The refused write must leave the property as it was, which is empty on a new record.
  EXPECT_EQ(record_->ServerApplicationName(&name), Status::kOk);
  EXPECT_EQ(name, "");
}

TEST_F(TypedMethods, CollectionHandsOutCountedInterfaces) {
  // Both elements get the key "k", and the count of 2 shows that a repeated key is accepted. The
  // optional second key is what Item uses below to pick out one of them.
  std::string key = "k", skey = "second";
  Variant value("v");
  surface::ObjElementInterface* first = nullptr;
  ASSERT_EQ(collection_->Add(key, value, nullptr, &first), Status::kOk);  // sKey omitted
  // Add hands over a counted reference, so each returned element goes straight into a Ref; without
  // it the element would leak.
  Ref<surface::ObjElementInterface> first_ref(first);
  ASSERT_TRUE(first_ref);
  surface::ObjElementInterface* second = nullptr;
  ASSERT_EQ(collection_->Add(key, value, &skey, &second), Status::kOk);
  Ref<surface::ObjElementInterface> second_ref(second);

  std::string element_key;
  EXPECT_EQ(second_ref->Key(&element_key), Status::kOk);
  EXPECT_EQ(element_key, "k");
  int32_t count = 0;
  EXPECT_EQ(collection_->Count(&count), Status::kOk);
  EXPECT_EQ(count, 2);

  // "second" is the sKey of the second element and not its Key, which is "k".
  Variant by_key("second");
  surface::ObjElementInterface* found = nullptr;
  ASSERT_EQ(collection_->Item(by_key, &found), Status::kOk);
  Ref<surface::ObjElementInterface> found_ref(found);
  Variant found_value;
  EXPECT_EQ(found_ref->Value(&found_value), Status::kOk);
  EXPECT_EQ(found_value, Variant("v"));

  surface::Unknown* enumerator = nullptr;
  ASSERT_EQ(collection_->NewEnum(&enumerator), Status::kOk);
  Ref<surface::Unknown> enumerator_ref(enumerator);
  // NewEnum returns the plain base interface, so the enumerator interface has to be queried from
  // it. That gives a second reference, and each has its own Ref.
  Ref<surface::EnumVariant> walk(surface::Query<surface::EnumVariant>(enumerator));
  ASSERT_TRUE(walk);
  // Skipping 2 succeeds only if the enumerator can pass both elements.
  EXPECT_EQ(walk->Skip(2), Status::kOk);

  Variant missing("nothing");
  // No new Ref is made here because a failed lookup hands over nothing, and found_ref still owns
  // the element found earlier.
  EXPECT_EQ(collection_->Item(missing, &found), Status::kFailed);
  EXPECT_EQ(collection_->Add(key, value, nullptr, nullptr), Status::kInvalidArgument);
}

}  // namespace
}  // namespace zorvanetic::testing
