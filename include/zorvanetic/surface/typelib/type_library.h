#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "zorvanetic/export.h"
#include "zorvanetic/surface/runtime/guid.h"

namespace zorvanetic::surface {

struct SlotCall;

// Types of arguments and results.
enum class ValueType {
  kNone,  // no result
  kText,
  kInt16,
  kInt32,
  kBoolean,
  kVariant,
  kTextArray,
  kObjElement,  // a reference to an ObjElement
  kObject,      // an object reference through the base interface (Unknown)
};

enum class MemberKind { kPropertyGet, kPropertyPut, kPropertyPutRef, kMethod, kEvent };

struct ArgumentInfo {
  std::string_view name;  // empty for a property's new value
  ValueType type;
  bool by_ref = false;
  bool optional = false;
  std::string_view default_value;  // empty: none declared
};

// What a member runs when it is called: the native object's member the row is bound
// to, on `target` (the object the interface stands for). Throws Error on failure.
using MemberCall = void (*)(void* target, SlotCall& call);

struct MemberInfo {
  std::string_view name;
  MemberKind kind;
  int32_t dispid;
  std::span<const ArgumentInfo> args;
  ValueType result = ValueType::kNone;
  bool not_browsable = false;
  MemberCall call = nullptr;  // nullptr for events
};

enum class InterfaceKind { kDual, kDispatchOnly };

struct InterfaceInfo {
  std::string_view name;
  Guid iid;
  InterfaceKind kind;
  uint16_t version_major = 1;
  uint16_t version_minor = 0;
  bool hidden = true;
  bool non_extensible = true;
  bool automation_only = false;
  std::span<const MemberInfo> members;  // in slot order

  // The member of `kind` with `dispid`, or nullptr.
  ZORVANETIC_API const MemberInfo* Find(int32_t dispid, MemberKind kind) const;
  // The dispatch id of a member named `name` (without regard to case), or nullopt via false.
  ZORVANETIC_API bool FindName(std::string_view name, int32_t* dispid) const;
};

enum class ClassKind { kControl, kCreatable, kNotCreatable };

struct ClassInfo {
  std::string_view name;
  Guid clsid;
  ClassKind kind;
  const InterfaceInfo* default_interface;
  const InterfaceInfo* event_interface;  // nullptr: none
  int32_t toolbox_bitmap = 0;            // resource id, controls only
};

struct LibraryInfo {
  std::string_view name;
  Guid libid;
  uint16_t version_major;
  uint16_t version_minor;
  std::string_view description;
  bool contains_controls;
  bool has_help_file;
  std::span<const ClassInfo> classes;  // in library order
  std::span<const InterfaceInfo* const> interfaces;
  // The library's own additions, answered by every control besides its own interfaces.
  std::span<const InterfaceInfo* const> own_interfaces;
};

// The status flags the controls are registered with: recompose on resize,
// cannot link inside, inside-out activation, activate when visible, invisible
// at run time, set client site first.
inline constexpr int32_t kControlStatusFlags = 0x20591;

// The one table that describes the library's public surface.
ZORVANETIC_API const LibraryInfo& TypeLibrary();
ZORVANETIC_API const InterfaceInfo* FindInterface(const Guid& iid);
ZORVANETIC_API const ClassInfo* FindClass(const Guid& clsid);
ZORVANETIC_API std::string_view ValueTypeName(ValueType type);
ZORVANETIC_API std::string_view MemberKindName(MemberKind kind);

}  // namespace zorvanetic::surface
