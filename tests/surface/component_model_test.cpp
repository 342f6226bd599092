// Verify that GUIDs parse and print in their usual text form, that reference counting and interface
// queries keep objects alive exactly as long as they are referenced, and that each thread has its
// own replaceable host loop.
#include <gtest/gtest.h>

#include <thread>

#include "surface/library_host.h"
#include "zorvanetic/surface/interfaces/wrap.h"
#include "zorvanetic/surface/runtime/guid.h"
#include "zorvanetic/surface/runtime/host_loop.h"
#include "zorvanetic/surface/runtime/ids.h"

namespace zorvanetic::testing {
namespace {

using surface::Guid;

TEST(Guid, ParsesAndPrintsTheUsualTextForm) {
  const Guid g = surface::MakeGuid(0x7bfcd24c, 0xb153, 0x4400, 0x925c, 0x12e9032f1cc0);
  EXPECT_EQ(g.ToString(), "{7BFCD24C-B153-4400-925C-12E9032F1CC0}");
  struct Case {
    const char* text;
    bool valid;
  };
  // The valid rows are one GUID in upper or lower case, with both braces or with none. Among the
  // invalid ones are a brace that is never closed, round brackets, a last group one digit short, a
  // letter in place of the first dash and the non-hexadecimal digit g.
  const Case cases[] = {
      {"{7BFCD24C-B153-4400-925C-12E9032F1CC0}", true},
      {"{7bfcd24c-b153-4400-925c-12e9032f1cc0}", true},
      {"7bfcd24c-b153-4400-925c-12e9032f1cc0", true},
      {"{7bfcd24c-b153-4400-925c-12e9032f1cc0", false},
      {"(7bfcd24c-b153-4400-925c-12e9032f1cc0)", false},
      {"7bfcd24c-b153-4400-925c-12e9032f1cc", false},
      {"7bfcd24cab153-4400-925c-12e9032f1cc0", false},
      {"7bfcd24c-b153-4400-925c-12e9032f1cg0", false},
      {"", false},
  };
  for (const Case& c : cases) {
    std::optional<Guid> parsed = Guid::Parse(c.text);
    EXPECT_EQ(parsed.has_value(), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(*parsed, g) << c.text;
    }
  }
  EXPECT_NE(surface::ids::kRpcClientSU, surface::ids::kRpcServerMU);
}

TEST(ComponentModel, ReferencesKeepTheObjectAliveAndQueriesShareIt) {
  LibraryHost host;
  Ref<Dispatch> record = host.Create(surface::ids::kRPCDataClass);
  ASSERT_TRUE(record);
  // QueryInterface adds a reference for each pointer it hands out, and raw pointers do not give it
  // back by themselves, so both are released by hand below.
  void* unknown = nullptr;
  ASSERT_EQ(record->QueryInterface(surface::ids::kUnknown, &unknown), Status::kOk);
  void* dual = nullptr;
  ASSERT_EQ(record->QueryInterface(surface::ids::kIRPCDataClass, &dual), Status::kOk);
  // Every interface leads back to the same object.
  EXPECT_EQ(surface::ObjectOf(static_cast<surface::Unknown*>(unknown)),
            surface::ObjectOf(record.get()));
  // A null out pointer is refused and must not add a reference, or the counts below would be one
  // too high.
  EXPECT_EQ(record->QueryInterface(surface::ids::kIRPCDataClass, nullptr),
            Status::kInvalidArgument);

  // The object lives while any reference, counted or shared through a Variant, remains.
  Variant held(surface::ObjectOf(record.get()));
  // record, unknown and dual hold one counted reference each, so the first Release leaves 2 and
  // the second leaves 1, the one in record. The share held by the Variant does not show in these
  // numbers.
  EXPECT_EQ(static_cast<surface::Unknown*>(unknown)->Release(), 2u);
  EXPECT_EQ(static_cast<surface::Unknown*>(dual)->Release(), 1u);
  record.reset();
  // No counted reference is left, but the Variant still holds the object, so the library must not
  // report that it can be unloaded.
  EXPECT_NE(host.can_unload_now(), 0);
  Ref<Dispatch> again = DispatchOf(held);
  ASSERT_TRUE(again);
  EXPECT_EQ(CallByName(again.get(), "WKA", InvokeKind::kPropertyGet).status, Status::kOk);
  again.reset();
  // This drops the last share. The interface fetched again had to go first, as it would keep the
  // object alive too.
  held = Variant();
  EXPECT_EQ(host.can_unload_now(), 0);
}

TEST(ComponentModel, ElementValuesOfNativeObjectsArriveAsDispatchObjects) {
  auto collection = std::make_shared<ObjCollection>();
  // The record goes in as a plain C++ object; reading Value through dispatch has to produce an
  // interface for it.
  collection->Add("r", Variant(std::make_shared<RPCDataClass>()), "record");
  Ref<Dispatch> face(surface::WrapCollection(collection));
  Variant key("record");
  Ref<Dispatch> element = DispatchOf(
      CallByName(face.get(), "Item", InvokeKind::kPropertyGet, {Argument::ByRef(&key)}).value);
  ASSERT_TRUE(element);
  Ref<Dispatch> record =
      DispatchOf(CallByName(element.get(), "Value", InvokeKind::kPropertyGet).value);
  ASSERT_TRUE(record);
  EXPECT_EQ(CallByName(record.get(), "ClientPort", InvokeKind::kPropertyGet).value,
            Variant(int32_t{0}));
}

TEST(HostLoop, OnePerThreadAndReplaceable) {
  platform::EventLoop* main_loop = &surface::HostLoop();
  EXPECT_EQ(&surface::HostLoop(), main_loop);
  platform::EventLoop* other = nullptr;
  // The join comes before other is read, so the two threads do not race. The pointer is only
  // compared, never followed.
  std::thread([&] { other = &surface::HostLoop(); }).join();
  EXPECT_NE(other, main_loop);

  platform::EventLoop mine;
  surface::SetHostLoop(&mine);
  EXPECT_EQ(&surface::HostLoop(), &mine);
  // Null brings back the thread's own loop. This has to happen before mine is destroyed, or the
  // thread would keep a pointer to a dead loop.
  surface::SetHostLoop(nullptr);
  EXPECT_EQ(&surface::HostLoop(), main_loop);
}

}  // namespace
}  // namespace zorvanetic::testing
