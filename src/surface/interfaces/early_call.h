#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "zorvanetic/automation/text_array.h"
#include "zorvanetic/automation/variant.h"
#include "zorvanetic/surface/interfaces/obj_element_interface.h"
#include "zorvanetic/surface/runtime/com_object.h"
#include "zorvanetic/surface/runtime/dual_interface.h"
#include "zorvanetic/surface/typelib/type_library.h"

// The typed methods of a dual interface, each run through its row of the table:
// `return early::Call<kMembers, "Name", MemberKind::kPropertyGet>(*this, result);`.
// The row is found by name and kind when the code is compiled, and the method's
// parameters are checked against the row's arguments (number, types, by reference,
// optional) and its trailing result pointer against the row's result.
namespace zorvanetic::surface::early {

template <size_t N>
struct Name {
  char text[N];
  consteval Name(const char (&name)[N]) { std::copy_n(name, N, text); }
  constexpr std::string_view View() const { return {text, N - 1}; }
};

template <size_t N>
consteval size_t SlotOf(const std::array<MemberInfo, N>& members, std::string_view name,
                        MemberKind kind) {
  for (size_t i = 0; i < N; ++i) {
    if (members[i].name == name && members[i].kind == kind) return i;
  }
  throw "no member of that name and kind in the table";
}

// A typed parameter of a method, carried to the row as a late-bound argument and
// written back once the row has run when the row takes it by reference. A pointer
// parameter stands for an optional argument (null: omitted).
template <typename Q, bool kByRef>
class Carried {
  static constexpr bool kOptional = std::is_pointer_v<Q>;
  using Pointee = std::remove_pointer_t<Q>;
  using T = std::remove_cv_t<Pointee>;

 public:
  explicit Carried(Q& param) : param_(param) {
    if constexpr (kOptional) {
      if (param_ != nullptr) holder_ = Variant(*param_);
    } else if constexpr (!std::is_same_v<T, Variant>) {
      holder_ = Variant(param_);
    }
  }
  Carried(const Carried&) = delete;
  Carried& operator=(const Carried&) = delete;

  Argument Arg() {
    if constexpr (kOptional) {
      if (param_ == nullptr) return Argument::Missing();
    }
    Variant* value = &holder_;
    if constexpr (std::is_same_v<T, Variant> && !kOptional) value = const_cast<Variant*>(&param_);
    return kByRef ? Argument::ByRef(value) : Argument::ByValue(*value);
  }

  void WriteBack() {
    if constexpr (kByRef && !std::is_same_v<T, Variant>) {
      if constexpr (kOptional) {
        if (param_ != nullptr) Assign(*param_, holder_);
      } else {
        Assign(param_, holder_);
      }
    }
  }

  // Whether the parameter stands for `arg`: the same type, a pointer exactly when
  // the argument is optional, and writable when the row writes it back.
  static constexpr bool Fits(const ArgumentInfo& arg) {
    bool writable = kOptional || !std::is_const_v<Q>;
    return arg.type == TypeOf() && arg.optional == kOptional && (!arg.by_ref || writable);
  }

 private:
  static constexpr ValueType TypeOf() {
    if constexpr (std::is_same_v<T, std::string>) return ValueType::kText;
    if constexpr (std::is_same_v<T, int16_t>) return ValueType::kInt16;
    if constexpr (std::is_same_v<T, int32_t>) return ValueType::kInt32;
    if constexpr (std::is_same_v<T, bool>) return ValueType::kBoolean;
    if constexpr (std::is_same_v<T, Variant>) return ValueType::kVariant;
    if constexpr (std::is_same_v<T, TextArray>) return ValueType::kTextArray;
    if constexpr (std::is_same_v<T, ObjectRef>) return ValueType::kObject;
    return ValueType::kNone;
  }
  static void Assign(std::string& out, const Variant& v) {
    if (v.IsText()) out = v.AsText();
  }
  static void Assign(int16_t& out, const Variant& v) {
    if (v.Kind() == VariantKind::kInt16) out = v.AsInt16();
  }
  static void Assign(bool& out, const Variant& v) {
    if (v.Kind() == VariantKind::kBoolean) out = v.AsBoolean();
  }
  static void Assign(TextArray& out, const Variant& v) {
    if (v.Kind() == VariantKind::kTextArray) out = v.AsTextArray();
  }

  Q& param_;
  Variant holder_;
};

// The type of the value a result pointer R* receives.
template <typename R>
constexpr ValueType ResultTypeOf() {
  if constexpr (std::is_same_v<R, std::string>) return ValueType::kText;
  if constexpr (std::is_same_v<R, int32_t>) return ValueType::kInt32;
  if constexpr (std::is_same_v<R, bool>) return ValueType::kBoolean;
  if constexpr (std::is_same_v<R, Variant>) return ValueType::kVariant;
  if constexpr (std::is_same_v<R, ObjElementInterface*>) return ValueType::kObjElement;
  if constexpr (std::is_same_v<R, Unknown*>) return ValueType::kObject;
  return ValueType::kNone;
}

// Hands the row's value to the result pointer; an object comes as a counted reference.
template <typename R>
void Deliver(Variant& value, R* out) {
  if constexpr (std::is_same_v<R, std::string>) {
    *out = value.AsText();
  } else if constexpr (std::is_same_v<R, int32_t>) {
    *out = value.AsInt32();
  } else if constexpr (std::is_same_v<R, bool>) {
    *out = value.AsBoolean();
  } else if constexpr (std::is_same_v<R, Variant>) {
    *out = std::move(value);
  } else if constexpr (std::is_same_v<R, Unknown*>) {
    *out = static_cast<Unknown*>(InterfaceOf(value, ids::kUnknown));
  } else {
    *out = InterfaceOf<std::remove_pointer_t<R>>(value);
  }
}

template <const auto& kMembers, size_t kSlot, size_t... I, typename... P>
Status Run(DualInterface& self, std::index_sequence<I...>, P&... params) {
  constexpr const MemberInfo& kRow = kMembers[kSlot];
  constexpr bool kHasResult = kRow.result != ValueType::kNone;
  static_assert(sizeof...(P) == sizeof...(I) + (kHasResult ? 1 : 0),
                "the method's parameters and the row's arguments differ in number");
  using Params = std::tuple<P...>;
  static_assert(
      (Carried<std::tuple_element_t<I, Params>, kRow.args[I].by_ref>::Fits(kRow.args[I]) && ...),
      "a parameter of the method does not fit its argument in the row");
  auto all = std::tie(params...);
  if constexpr (kHasResult) {
    using Result = std::remove_pointer_t<std::tuple_element_t<sizeof...(I), Params>>;
    static_assert(ResultTypeOf<Result>() == kRow.result, "the result differs from the row's");
    if (std::get<sizeof...(I)>(all) == nullptr) return Status::kInvalidArgument;
  }
  [[maybe_unused]] std::tuple<Carried<std::tuple_element_t<I, Params>, kRow.args[I].by_ref>...>
  carried(std::get<I>(all)...);
  Argument args[] = {std::get<I>(carried).Arg()..., Argument::Missing()};
  Variant value;
  Status status = self.InvokeSlot(kSlot, std::span<Argument>(args, sizeof...(I)), &value, nullptr);
  if (Failed(status)) return status;
  (std::get<I>(carried).WriteBack(), ...);
  if constexpr (kHasResult) Deliver(value, std::get<sizeof...(I)>(all));
  return status;
}

template <const auto& kMembers, Name kName, MemberKind kKind, typename... P>
Status Call(DualInterface& self, P&... params) {
  constexpr size_t kSlot = SlotOf(kMembers, kName.View(), kKind);
  return Run<kMembers, kSlot>(self, std::make_index_sequence<kMembers[kSlot].args.size()>(),
                              params...);
}

}  // namespace zorvanetic::surface::early
