#include "zorvanetic/surface/runtime/dual_interface.h"

#include <cctype>
#include <charconv>
#include <string_view>

#include "surface/runtime/slot_call.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/automation/text.h"

namespace zorvanetic::surface {

struct DualInterface::Impl {
  void* target = nullptr;
  ErrorInfo error;
};

DualInterface::DualInterface() : impl_(std::make_unique<Impl>()) {}
DualInterface::~DualInterface() = default;

void DualInterface::BindTarget(void* target) { impl_->target = target; }
namespace {

bool KindMatches(InvokeKind wanted, MemberKind kind) {
  switch (kind) {
    case MemberKind::kPropertyGet:
      // A property can also be read with method syntax, so a request for a method matches a getter
      // too.
      return Has(wanted, InvokeKind::kPropertyGet) || Has(wanted, InvokeKind::kMethod);
    case MemberKind::kMethod:
      return Has(wanted, InvokeKind::kMethod);
    case MemberKind::kPropertyPut:
      return Has(wanted, InvokeKind::kPropertyPut);
    case MemberKind::kPropertyPutRef:
      return Has(wanted, InvokeKind::kPropertyPutRef);
    case MemberKind::kEvent:
      return false;
  }
  return false;
}

// The slot of the member with `dispid` reached by `kind`; -1 when none.
int FindSlot(const InterfaceInfo& info, int32_t dispid, InvokeKind kind) {
  for (size_t i = 0; i < info.members.size(); ++i) {
    const MemberInfo& m = info.members[i];
    // A getter and a setter may share one dispid, so the kind decides between them; the first
    // match wins.
    if (m.dispid == dispid && KindMatches(kind, m.kind)) return static_cast<int>(i);
  }
  return -1;
}

// Any number other than zero is True, as in every late-bound conversion.
bool ToBoolean(const Variant& value) {
  switch (value.Kind()) {
    case VariantKind::kBoolean:
      return value.AsBoolean();
    case VariantKind::kEmpty:
      return false;
    case VariantKind::kInt16:
      return value.AsInt16() != 0;
    case VariantKind::kInt32:
      return value.AsInt32() != 0;
    case VariantKind::kDouble:
      return value.AsDouble() != 0;
    case VariantKind::kDate:
      return value.AsDate().serial != 0;
    case VariantKind::kText: {
      std::string upper = value.AsText();
      // The cast to unsigned char is needed because toupper is undefined for negative char values.
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (upper == "TRUE") return true;
      if (upper == "FALSE") return false;
      // The whole text, blanks aside, must be a number; "1 maybe" is not one.
      std::string_view number = text::StripBlanks(upper);
      // from_chars does not accept a leading plus sign, so it is removed first: "+5" is parsed as
      // "5" and gives True.
      if (number.starts_with('+')) number.remove_prefix(1);
      double parsed = 0;
      const auto [end, error] =
          std::from_chars(number.data(), number.data() + number.size(), parsed);
      // Empty text and numbers out of range for a double set error, while leftover characters
      // leave end short of the text's end. Either way the text is a type mismatch.
      if (error != std::errc() || end != number.data() + number.size()) {
        throw Error(ErrorCode::kTypeMismatch);
      }
      return parsed != 0;
    }
    default:
      throw Error(ErrorCode::kTypeMismatch);
  }
}

}  // namespace

// Converts a value to the declared type of a parameter, or throws Error when that is impossible.
// Numbers, texts and booleans are converted, but arrays and objects must already be of the right
// kind. Variant parameters take the value as it is.
Variant CoerceArgument(const Variant& value, ValueType type) {
  switch (type) {
    case ValueType::kText:
      return value.IsText() ? value : Variant(TextForm(value));
    case ValueType::kInt16:
      return Variant(VariantToInt16(value));
    case ValueType::kInt32:
      return Variant(VariantToInt32(value));
    case ValueType::kBoolean:
      return Variant(ToBoolean(value));
    case ValueType::kTextArray:
      if (value.Kind() != VariantKind::kTextArray) throw Error(ErrorCode::kTypeMismatch);
      return value;
    case ValueType::kObject:
    case ValueType::kObjElement:
      if (!value.IsObject()) throw Error(ErrorCode::kTypeMismatch);
      return value;
    case ValueType::kVariant:
    case ValueType::kNone:
      return value;
  }
  return value;
}

Status DualInterface::GetTypeInfo(const InterfaceInfo** info) {
  if (info == nullptr) return Status::kInvalidArgument;
  *info = &Info();
  return Status::kOk;
}

Status DualInterface::GetIDsOfNames(std::string_view name, int32_t* dispid) {
  if (dispid == nullptr) return Status::kInvalidArgument;
  // FindName writes the number through dispid.
  return Info().FindName(name, dispid) ? Status::kOk : Status::kMemberNotFound;
}

Status DualInterface::Invoke(int32_t dispid, InvokeKind kind, std::span<Argument> args,
                             Variant* result, ErrorInfo* error) {
  int slot = FindSlot(Info(), dispid, kind);
  if (slot < 0) return Status::kMemberNotFound;
  return InvokeSlot(static_cast<size_t>(slot), args, result, error);
}

Status DualInterface::InvokeSlot(size_t slot, std::span<Argument> args, Variant* result,
                                 ErrorInfo* error) {
  const InterfaceInfo& info = Info();
  if (slot >= info.members.size() || info.members[slot].call == nullptr) {
    return Status::kMemberNotFound;
  }
  const MemberInfo& member = info.members[slot];
  if (args.size() > member.args.size()) return Status::kBadArgumentCount;

  SlotCall call;
  call.args.resize(member.args.size());
  call.present.assign(member.args.size(), false);
  for (size_t i = 0; i < member.args.size(); ++i) {
    bool missing = i >= args.size() || args[i].missing;
    if (missing) {
      if (!member.args[i].optional) return Status::kBadArgumentCount;
      continue;
    }
    try {
      call.args[i] = CoerceArgument(args[i].Get(), member.args[i].type);
    } catch (const Error& e) {
      return Fail(e.Number(), e.Description(), error);
    }
    call.present[i] = true;
  }
  std::vector<Variant> before = call.args;
  try {
    member.call(impl_->target, call);
  } catch (const Error& e) {
    return Fail(e.Number(), e.Description(), error);
  } catch (const std::exception& e) {
    Fail(0, e.what(), error);
    return Status::kUnexpected;
  }
  for (size_t i = 0; i < args.size(); ++i) {
    bool written = member.args[i].by_ref && call.present[i] && !(call.args[i] == before[i]);
    if (written && args[i].ref != nullptr) *args[i].ref = call.args[i];
  }
  if (result != nullptr) *result = std::move(call.result);
  return Status::kOk;
}

Status DualInterface::GetErrorInfo(ErrorInfo* info) {
  if (info == nullptr) return Status::kInvalidArgument;
  *info = impl_->error;
  return Status::kOk;
}

Status DualInterface::Fail(int32_t number, std::string description, ErrorInfo* error) {
  ErrorInfo& last = impl_->error;
  last.number = number;
  last.description = std::move(description);
  std::string_view name = Info().name;
  while (name.starts_with('_')) name.remove_prefix(1);
  last.source = "Zorvanetic." + std::string(name);
  if (error != nullptr) *error = last;
  return Status::kFailed;
}

}  // namespace zorvanetic::surface
