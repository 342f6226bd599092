#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "surface/interfaces/host_values.h"
#include "surface/runtime/slot_call.h"
#include "zorvanetic/automation/object.h"
#include "zorvanetic/automation/text_array.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/surface/runtime/dual_interface.h"
#include "zorvanetic/surface/typelib/type_library.h"

// The rows of an interface's member table, each bound to the native member it runs.
// A row names the member, its kind, dispatch id and arguments; the binding is the
// native member itself (a pointer to member, or a function taking the native object
// first), from whose signature the call is made and the result type read. A row
// whose arguments do not fit the native member's parameters does not compile.
namespace zorvanetic::surface::rows {

constexpr ArgumentInfo Arg(std::string_view name, ValueType type, bool by_ref = false,
                           bool optional = false, std::string_view default_value = {}) {
  return ArgumentInfo{name, type, by_ref, optional, default_value};
}

namespace binding {

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// A native member as the object it runs on, its result and its parameters.
template <typename F>
struct Signature;
template <typename R, typename N, typename... P>
struct Signature<R (N::*)(P...)> {
  using Native = N;
  using Result = R;
  using Params = std::tuple<P...>;
};
template <typename R, typename N, typename... P>
struct Signature<R (N::*)(P...) const> : Signature<R (N::*)(P...)> {};
template <typename R, typename N, typename... P>
struct Signature<R (*)(N&, P...)> : Signature<R (N::*)(P...)> {};
template <typename R, typename N, typename... P>
struct Signature<R (*)(const N&, P...)> : Signature<R (N::*)(P...)> {};

// The argument type a native parameter of type P takes.
template <typename P>
constexpr ValueType ParameterType() {
  using T = std::remove_cvref_t<P>;
  if constexpr (IsOptional<T>::value) {
    return ParameterType<typename T::value_type>();
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    return ValueType::kText;
  } else if constexpr (std::is_same_v<T, int16_t>) {
    return ValueType::kInt16;
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return ValueType::kInt32;
  } else if constexpr (std::is_same_v<T, bool>) {
    return ValueType::kBoolean;
  } else if constexpr (std::is_same_v<T, Variant>) {
    return ValueType::kVariant;
  } else if constexpr (std::is_same_v<T, TextArray>) {
    return ValueType::kTextArray;
  } else {
    static_assert(std::is_same_v<T, ObjectRef>, "no argument type for this parameter");
    return ValueType::kObject;
  }
}

// The result type of a native member returning R.
template <typename R>
constexpr ValueType ResultType() {
  using T = std::remove_cvref_t<R>;
  if constexpr (std::is_void_v<T>) {
    return ValueType::kNone;
  } else if constexpr (std::is_same_v<T, ObjElementRef>) {
    return ValueType::kObjElement;
  } else if constexpr (std::is_same_v<T, std::shared_ptr<ObjEnumerator>>) {
    return ValueType::kObject;
  } else {
    return ParameterType<T>();
  }
}

// Argument `i` of a checked call, as native parameter type P takes it.
template <typename P>
decltype(auto) Take(SlotCall& call, size_t i) {
  using T = std::remove_cvref_t<P>;
  Variant& value = call.args[i];
  if constexpr (IsOptional<T>::value) {
    return call.present[i] ? T(Take<typename T::value_type>(call, i)) : T();
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    return value.AsText();
  } else if constexpr (std::is_same_v<T, int16_t>) {
    return value.AsInt16();
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return value.AsInt32();
  } else if constexpr (std::is_same_v<T, bool>) {
    return value.AsBoolean();
  } else if constexpr (std::is_same_v<T, Variant>) {
    return (value);
  } else if constexpr (std::is_same_v<T, TextArray>) {
    return value.AsTextArray();
  } else {
    return value.AsObject();
  }
}

// A native result as a host sees it: library objects become their dispatch face.
template <typename R>
Variant HostResult(R&& value) {
  using T = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<T, Variant> || std::is_same_v<T, ObjElementRef> ||
                std::is_same_v<T, std::shared_ptr<ObjEnumerator>>) {
    return HostValue(std::forward<R>(value));
  } else {
    return Variant(std::forward<R>(value));
  }
}

template <auto kNative, typename... P, size_t... I>
void Run(typename Signature<decltype(kNative)>::Native& native, SlotCall& call,
         std::index_sequence<I...>) {
  using R = typename Signature<decltype(kNative)>::Result;
  if constexpr (std::is_void_v<R>) {
    std::invoke(kNative, native, Take<P>(call, I)...);
  } else {
    call.result = HostResult(std::invoke(kNative, native, Take<P>(call, I)...));
  }
}

template <auto kNative, typename Params>
struct Caller;
template <auto kNative, typename... P>
struct Caller<kNative, std::tuple<P...>> {
  static void Call(void* target, SlotCall& call) {
    using Native = typename Signature<decltype(kNative)>::Native;
    Run<kNative, P...>(*static_cast<Native*>(target), call, std::index_sequence_for<P...>());
  }
  // Fails to compile when `args` do not fit the parameters, in number or type.
  static constexpr bool Fits(std::span<const ArgumentInfo> args) {
    if (args.size() != sizeof...(P)) throw "the row's arguments and the native member's differ";
    size_t i = 0;
    bool fits = ((args[i++].type == ParameterType<P>()) && ...);
    if (!fits) throw "an argument's type differs from the native member's parameter";
    return true;
  }
};

template <auto kNative>
constexpr MemberInfo Row(std::string_view name, MemberKind kind, int32_t dispid,
                         std::span<const ArgumentInfo> args) {
  using Sig = Signature<decltype(kNative)>;
  using Bound = Caller<kNative, typename Sig::Params>;
  Bound::Fits(args);
  return MemberInfo{name,  kind,        dispid, args, ResultType<typename Sig::Result>(),
                    false, &Bound::Call};
}

}  // namespace binding

template <auto kNative>
constexpr MemberInfo Get(std::string_view name, int32_t dispid,
                         std::span<const ArgumentInfo> args = {}) {
  return binding::Row<kNative>(name, MemberKind::kPropertyGet, dispid, args);
}
template <auto kNative>
constexpr MemberInfo Put(std::string_view name, int32_t dispid,
                         std::span<const ArgumentInfo> args) {
  return binding::Row<kNative>(name, MemberKind::kPropertyPut, dispid, args);
}
template <auto kNative>
constexpr MemberInfo PutRef(std::string_view name, int32_t dispid,
                            std::span<const ArgumentInfo> args) {
  return binding::Row<kNative>(name, MemberKind::kPropertyPutRef, dispid, args);
}
template <auto kNative>
constexpr MemberInfo Method(std::string_view name, int32_t dispid,
                            std::span<const ArgumentInfo> args = {}) {
  return binding::Row<kNative>(name, MemberKind::kMethod, dispid, args);
}
constexpr MemberInfo Event(std::string_view name, int32_t dispid,
                           std::span<const ArgumentInfo> args = {}) {
  return MemberInfo{name, MemberKind::kEvent, dispid, args};
}

// The members with every property marked not to be shown in a property browser.
template <size_t N>
constexpr std::array<MemberInfo, N> PropertiesNotBrowsable(std::array<MemberInfo, N> members) {
  for (MemberInfo& m : members) {
    m.not_browsable = m.kind != MemberKind::kMethod && m.kind != MemberKind::kEvent;
  }
  return members;
}

constexpr InterfaceInfo Dual(std::string_view name, Guid iid, std::span<const MemberInfo> members) {
  return InterfaceInfo{name, iid, InterfaceKind::kDual, 1, 0, true, true, true, members};
}
constexpr InterfaceInfo Events(std::string_view name, Guid iid,
                               std::span<const MemberInfo> members) {
  return InterfaceInfo{name, iid, InterfaceKind::kDispatchOnly, 1, 0, true, true, false, members};
}

}  // namespace zorvanetic::surface::rows
