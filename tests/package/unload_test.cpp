// Verify that the library file, loaded with dlopen as a host loads it, is really gone from the
// process after dlclose once DllCanUnloadNow has answered yes, also after controls were made and
// after a message box was shown.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "zorvanetic/automation/variant.h"
#include "zorvanetic/surface/runtime/class_factory.h"
#include "zorvanetic/surface/runtime/dispatch.h"
#include "zorvanetic/surface/runtime/entry_points.h"
#include "zorvanetic/surface/runtime/ids.h"
#include "zorvanetic/surface/runtime/status.h"

namespace zorvanetic::testing {
namespace {

namespace ids = surface::ids;
using surface::Status;

// The kernel lists mapped files under their resolved names, so a path through symbolic links, such
// as a plain .so name pointing to a versioned file, would never match in Mapped.
std::string RealLibraryPath() {
  char path[PATH_MAX] = {};
  EXPECT_NE(::realpath(ZV_LIBRARY_PATH, path), nullptr) << ZV_LIBRARY_PATH;
  return path;
}

bool Mapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    // The path is the last column of a maps line. The leading space makes the whole column match:
    // /lib/a.so is not found in a line ending in /opt/lib/a.so.
    if (line.ends_with(" " + path)) return true;
  }
  return false;
}

// Looks the function up by name in this handle. Fn must be the exact pointer type of the entry
// point, since the cast checks nothing.
template <typename Fn>
Fn Entry(void* library, const char* name) {
  void* symbol = ::dlsym(library, name);
  EXPECT_NE(symbol, nullptr) << name;
  return reinterpret_cast<Fn>(symbol);
}

// Makes one object of `clsid` through the class object, lets `use` work with it, and
// releases both again.
void CreateAndRelease(void* library, const surface::Guid& clsid,
                      const std::function<void(surface::Dispatch&)>& use = {}) {
  auto get_class_object = Entry<surface::DllGetClassObjectFn>(library, "DllGetClassObject");
  void* out = nullptr;
  ASSERT_EQ(get_class_object(&clsid, &surface::ClassFactory::kIid, &out),
            static_cast<int32_t>(Status::kOk));
  // The void pointer must be cast to the very interface whose kIid was asked for; the same holds
  // for the object and Dispatch below.
  auto* factory = static_cast<surface::ClassFactory*>(out);
  void* object = nullptr;
  EXPECT_EQ(factory->CreateInstance(surface::Dispatch::kIid, &object), Status::kOk);
  ASSERT_NE(object, nullptr);
  // The default argument is an empty function, which tests as false, so callers that only create
  // and release pass nothing.
  if (use) use(*static_cast<surface::Dispatch*>(object));
  static_cast<surface::Dispatch*>(object)->Release();
  factory->Release();
}

// Parses a request whose ClientPort is no number, which the record reports in a box.
void ParseABadRequest(surface::Dispatch& record) {
  // Goes the way a late-bound host does: names are turned into ids first, then Invoke is called
  // with the ids.
  int32_t stream = 0;
  int32_t parse = 0;
  ASSERT_EQ(record.GetIDsOfNames("ReceivedStream", &stream), Status::kOk);
  ASSERT_EQ(record.GetIDsOfNames("ParseReceivedData", &parse), Status::kOk);
  surface::Argument text[] = {surface::Argument::ByValue(
      Variant("ZorvanetVersion:1.0\r\nClientPort:none\r\nEOMflag:Yes\r\n"))};
  surface::ErrorInfo error;
  // The text has to be stored before the parse method runs, as that call passes no arguments of
  // its own.
  EXPECT_EQ(record.Invoke(stream, surface::InvokeKind::kPropertyPut, text, nullptr, &error),
            Status::kOk);
  EXPECT_EQ(record.Invoke(parse, surface::InvokeKind::kMethod, {}, nullptr, &error), Status::kOk);
}

TEST(Unload, DlcloseUnmapsTheLibraryAfterItsControlsAreReleased) {
  const std::string path = RealLibraryPath();
  // A library already mapped for another reason would stay after dlclose, which only gives up this
  // test's reference, and the final check would then say nothing about unloading.
  ASSERT_FALSE(Mapped(path));
  void* library = ::dlopen(ZV_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  // Also proves that Mapped recognises this path, without which the last check would pass for a
  // wrong name.
  ASSERT_TRUE(Mapped(path));

  for (const surface::Guid& clsid : {ids::kRpcClientSU, ids::kRpcServerMU, ids::kRPCDataClass}) {
    CreateAndRelease(library, clsid);
  }
  auto can_unload_now = Entry<surface::DllCanUnloadNowFn>(library, "DllCanUnloadNow");
  // Asked after the releases and before dlclose, because the entry point lives in the library and
  // its address is dead once that is unmapped.
  ASSERT_EQ(can_unload_now(), static_cast<int32_t>(Status::kOk));

  EXPECT_EQ(::dlclose(library), 0) << ::dlerror();
  // A zero from dlclose means just that the handle was given up; the loader may still keep the
  // file, so the process map decides.
  EXPECT_FALSE(Mapped(path)) << path << " is still mapped after dlclose";
}

TEST(Unload, DlcloseUnmapsTheLibraryAfterItShowedAMessageBox) {
  void* library = ::dlopen(ZV_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  CreateAndRelease(library, ids::kRPCDataClass, ParseABadRequest);
  EXPECT_EQ(::dlclose(library), 0) << ::dlerror();
  EXPECT_FALSE(Mapped(RealLibraryPath())) << "still mapped after dlclose";
}

TEST(Unload, DlcloseUnmapsTheLibraryAfterAThreadThatUsedItHasEnded) {
  void* library = ::dlopen(ZV_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  // The objects are made, used and released on the worker. With glibc, thread-local objects whose
  // destructors lie in a library keep it mapped until their thread ends, hence the join before
  // dlclose.
  std::thread worker([library] {
    CreateAndRelease(library, ids::kRpcServerMU);
    CreateAndRelease(library, ids::kRPCDataClass, ParseABadRequest);
  });
  worker.join();
  EXPECT_EQ(::dlclose(library), 0) << ::dlerror();
  EXPECT_FALSE(Mapped(RealLibraryPath())) << "still mapped after dlclose";
}

TEST(Unload, LoadsAgainAfterUnloading) {
  // The second round starts from a fresh load, so it fails if the first left something behind that
  // stops the library from loading, making an object or unloading again.
  for (int round = 0; round < 2; ++round) {
    void* library = ::dlopen(ZV_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    CreateAndRelease(library, ids::kRpcClientSU);
    EXPECT_EQ(::dlclose(library), 0) << ::dlerror();
    EXPECT_FALSE(Mapped(RealLibraryPath())) << "round " << round;
  }
}

}  // namespace
}  // namespace zorvanetic::testing
