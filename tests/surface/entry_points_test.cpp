// Verify that the library file exports only the four entry points as C symbols, hands out class
// objects of the creatable classes only, and answers DllCanUnloadNow by its live objects and locks.
#include <gtest/gtest.h>

#include <sstream>

#include "support/process.h"
#include "surface/library_host.h"
#include "zorvanetic/surface/runtime/ids.h"

namespace zorvanetic::testing {
namespace {

namespace ids = surface::ids;

TEST(EntryPoints, OnlyTheFourEntryPointsAreExportedCSymbols) {
  ProcessResult nm = RunProcess("/usr/bin/nm", {"-D", "--defined-only", ZV_LIBRARY_PATH});
  ASSERT_EQ(nm.exit_code, 0) << nm.err;
  std::vector<std::string> c_symbols;
  std::istringstream lines(nm.out);
  for (std::string line; std::getline(lines, line);) {
    std::string name = line.substr(line.rfind(' ') + 1);
    if (!name.starts_with("_Z")) c_symbols.push_back(name);
  }
  std::sort(c_symbols.begin(), c_symbols.end());
  EXPECT_EQ(c_symbols, (std::vector<std::string>{"DllCanUnloadNow", "DllGetClassObject",
                                                 "DllRegisterServer", "DllUnregisterServer"}));
}

TEST(EntryPoints, ClassObjectsOnlyForCreatableClasses) {
  LibraryHost host;
  struct Case {
    const char* name;
    Guid clsid;
    bool available;
  };
  const Case cases[] = {
      {"RpcClientSU", ids::kRpcClientSU, true},
      {"RpcServerMU", ids::kRpcServerMU, true},
      {"RPCDataClass", ids::kRPCDataClass, true},
      {"ObjElement", ids::kObjElement, false},
      {"ObjCollection", ids::kObjCollection, false},
      {"an interface id", ids::kIRPCDataClass, false},
      {"the library id", ids::kLibrary, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* out = reinterpret_cast<void*>(1);
    int32_t status = host.get_class_object(&c.clsid, &surface::ClassFactory::kIid, &out);
    if (!c.available) {
      EXPECT_EQ(status, static_cast<int32_t>(Status::kClassNotAvailable));
      EXPECT_EQ(out, nullptr);
      continue;
    }
    ASSERT_EQ(status, 0);
    Ref<surface::ClassFactory> factory(out);
    void* object = nullptr;
    ASSERT_EQ(factory->CreateInstance(Dispatch::kIid, &object), Status::kOk);
    Ref<Dispatch> d(object);
    const surface::InterfaceInfo* info = nullptr;
    ASSERT_EQ(d->GetTypeInfo(&info), Status::kOk);
    EXPECT_EQ(info->name, std::string("_").append(c.name));
    void* none = nullptr;
    EXPECT_EQ(factory->CreateInstance(ids::kIObjElement, &none), Status::kNoInterface);
  }
  void* out = nullptr;
  EXPECT_EQ(host.get_class_object(&ids::kRPCDataClass, &ids::kIRPCDataClass, &out),
            static_cast<int32_t>(Status::kNoInterface));
}

TEST(EntryPoints, CanUnloadOnlyWithoutObjectsAndLocks) {
  LibraryHost host;
  auto can_unload = [&] { return host.can_unload_now() == 0; };
  ASSERT_TRUE(can_unload());
  {
    Ref<surface::ClassFactory> factory = host.ClassObject(ids::kRPCDataClass);
    ASSERT_TRUE(factory);
    EXPECT_FALSE(can_unload());  // the class object itself is alive

    void* out = nullptr;
    ASSERT_EQ(factory->CreateInstance(Dispatch::kIid, &out), Status::kOk);
    Ref<Dispatch> record(out);
    EXPECT_EQ(factory->LockServer(true), Status::kOk);
    factory.reset();
    EXPECT_FALSE(can_unload());  // the object and the lock
    record.reset();
    EXPECT_FALSE(can_unload());  // the lock alone
  }
  // A lock is the library's, whichever class object took it.
  Ref<surface::ClassFactory> factory = host.ClassObject(ids::kRpcClientSU);
  ASSERT_TRUE(factory);
  EXPECT_EQ(factory->LockServer(false), Status::kOk);
  EXPECT_EQ(factory->LockServer(false), Status::kOk);  // never below zero
  factory.reset();
  EXPECT_TRUE(can_unload());

  // A control created and released leaves nothing behind either.
  EXPECT_TRUE(host.Create(ids::kRpcServerMU));
  EXPECT_TRUE(host.Create(ids::kRpcClientSU));
  EXPECT_TRUE(can_unload());
}

}  // namespace
}  // namespace zorvanetic::testing
