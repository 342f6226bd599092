/*
 * Builds the registry records that describe this library and puts them into, or takes them out of,
 * a RegistryContents. There is one typelib record, then a class record and a progid record for
 * each class that can be created. Records are told apart by header alone, so adding and removing
 * share the same header builders. RegisterLibrary first works out which path to record, then
 * passes the edit to Registry::Update, which does the locking and writing.
 */
#include "surface/runtime/registration.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>

#include "zorvanetic/automation/error.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/surface/typelib/type_library.h"

namespace zorvanetic::surface {
namespace {

std::string ClassHeader(const ClassInfo& c) { return "class " + c.clsid.ToString(); }
// A library named Lib with a class Box gives "Lib.Box".
std::string ProgIdOf(const ClassInfo& c) {
  return std::string(TypeLibrary().name) + "." + std::string(c.name);
}
std::string TypeLibHeader() { return "typelib " + TypeLibrary().libid.ToString(); }
std::string Version(uint16_t major, uint16_t minor) {
  return std::to_string(major) + "." + std::to_string(minor);
}

// OwnHeaders and AddLibraryRecords both ask this, so the classes written and the classes removed
// stay the same set.
bool Registered(const ClassInfo& c) { return c.kind != ClassKind::kNotCreatable; }

// The headers of every record the library writes.
std::vector<std::string> OwnHeaders() {
  // Must yield each header AddLibraryRecords pushes. One left out here would outlive
  // unregistration and be doubled by the next registration.
  std::vector<std::string> headers = {TypeLibHeader()};
  for (const ClassInfo& c : TypeLibrary().classes) {
    if (!Registered(c)) continue;
    headers.push_back(ClassHeader(c));
    headers.push_back("progid " + ProgIdOf(c));
  }
  return headers;
}

}  // namespace

namespace {

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  // A path that does not resolve gives an empty string, which callers test for.
  return realpath(path.c_str(), resolved) != nullptr ? resolved : std::string();
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  // "/lib.so" gives an empty directory, and the caller's added "/" makes that the root again.
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

// The file as loaded is a versioned one (libzorvanetic.so.5.0.1); an upgrade replaces it
// by another and moves the soname link (libzorvanetic.so.5) along. So the library is
// recorded by that link when one beside the file, or beside the name it was loaded by,
// leads to this very file; otherwise by the file itself.
std::string ThisLibraryPath() {
  Dl_info info{};
  // The address of this very function leads dladdr to the module that contains it, whatever name
  // that was loaded under.
  if (dladdr(reinterpret_cast<void*>(&ThisLibraryPath), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  std::string loaded = info.dli_fname;
  std::string real = RealPath(loaded);
  if (real.empty()) return loaded;
#ifdef ZV_LIBRARY_SONAME
  for (const std::string& dir : {DirectoryOf(loaded), DirectoryOf(real)}) {
    std::string link = dir + "/" + ZV_LIBRARY_SONAME;
    // A relative link is refused because it would mean another file to a process with another
    // working directory. Comparing resolved paths rejects a link that leads to a different
    // version.
    if (link.front() == '/' && RealPath(link) == real) return link;
  }
#endif
  return real;
}

void AddLibraryRecords(RegistryContents& contents, const std::string& library_path) {
  // Clearing first makes a repeated registration replace its records instead of doubling them.
  RemoveLibraryRecords(contents);
  const LibraryInfo& lib = TypeLibrary();
  RegistryRecord typelib{TypeLibHeader(), {}};
  typelib.Add("name", lib.name);
  typelib.Add("version", Version(lib.version_major, lib.version_minor));
  typelib.Add("description", lib.description);
  typelib.Add("flags", lib.contains_controls ? "control" : "");
  typelib.Add("path", library_path);
  contents.records.push_back(std::move(typelib));

  for (const ClassInfo& c : lib.classes) {
    if (!Registered(c)) continue;
    RegistryRecord record{ClassHeader(c), {}};
    record.Add("name", c.name);
    record.Add("progid", ProgIdOf(c));
    record.Add("inproc-server", library_path);
    record.Add("typelib", lib.libid.ToString());
    record.Add("version", Version(lib.version_major, lib.version_minor));
    if (c.kind == ClassKind::kControl) {
      record.Add("control", "yes");
      record.Add("status-flags", DecimalText(kControlStatusFlags));
      // The value is the library path, a comma and the bitmap number, as in "/usr/lib/x.so,7" for
      // bitmap 7.
      record.Add("toolbox-bitmap", library_path + "," + DecimalText(c.toolbox_bitmap));
    }
    contents.records.push_back(std::move(record));
    // Leads from the progid back to the class id, the reverse of the class record's "progid" line.
    RegistryRecord prog{"progid " + ProgIdOf(c), {}};
    prog.Add("class", c.clsid.ToString());
    contents.records.push_back(std::move(prog));
  }
}

void RemoveLibraryRecords(RegistryContents& contents) {
  std::vector<std::string> own = OwnHeaders();
  std::erase_if(contents.records, [&](const RegistryRecord& r) {
    return std::find(own.begin(), own.end(), r.header) != own.end();
  });
}

Status RegisterLibrary() {
  std::string path = ThisLibraryPath();
  // Without a path there is no server to record, so the registry is left untouched.
  if (path.empty()) return Status::kRegistryFailure;
  try {
    Registry().Update([&](RegistryContents& c) { AddLibraryRecords(c, path); });
    return Status::kOk;
  } catch (...) {
    return Status::kRegistryFailure;
  }
}

Status UnregisterLibrary() {
  try {
    Registry().Update(RemoveLibraryRecords);
    return Status::kOk;
  } catch (...) {
    return Status::kRegistryFailure;
  }
}

}  // namespace zorvanetic::surface
