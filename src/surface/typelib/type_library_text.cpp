/*
 * Renders the description returned by TypeLibrary() in two forms, an IDL-like listing and a JSON
 * document. The IDL side works downwards from library to interface, member and argument, each
 * helper returning finished text for its caller to append. The JSON side builds small ordered
 * values, which keep their keys in the order written, and then lays them out by hand so that each
 * class and member takes one line. Both forms list the library's own interfaces apart from the
 * others.
 */
#include "zorvanetic/surface/typelib/type_library_text.h"

#include <cstdio>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string_view>

#include "zorvanetic/surface/typelib/type_library.h"

namespace zorvanetic::surface {
namespace {

// The texts are built by appending pieces in order, never by putting a literal in
// front of a temporary string (which copies the temporary's text out of its own way).
void Append(std::string& out, std::initializer_list<std::string_view> pieces) {
  // The pieces are only views. Temporaries in the caller's braces live until the call ends, but a
  // piece must not view `out` itself, whose buffer may move as it grows.
  for (std::string_view piece : pieces) out.append(piece);
}

std::string Hex(int32_t value) {
  char buffer[16];
  // The cast prints a negative id as its 32-bit pattern: -1 becomes 0xFFFFFFFF and 10 becomes
  // 0x0000000A. Either takes ten characters and the terminator, well within the buffer.
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<uint32_t>(value));
  return buffer;
}

std::string Version(uint16_t major, uint16_t minor) {
  std::string out = std::to_string(major);
  Append(out, {".", std::to_string(minor)});
  return out;
}

std::string_view ClassKindName(ClassKind kind) {
  // With no default case, a compiler can warn when a new kind is not handled. The "?" below serves
  // values outside the enumeration.
  switch (kind) {
    case ClassKind::kControl:
      return "control";
    case ClassKind::kCreatable:
      return "creatable";
    case ClassKind::kNotCreatable:
      return "not creatable";
  }
  return "?";
}

std::string_view InterfaceKindName(InterfaceKind kind) {
  // Any kind other than kDual reads as dispatch-only, so a further kind would need its own case
  // here.
  return kind == InterfaceKind::kDual ? "dual" : "dispatch-only";
}

using Json = nlohmann::ordered_json;

// A JSON value on one line: ", " between items and ": " after keys.
std::string Inline(const Json& value) {
  // Plain values end the recursion. An object holding a = 1 and b = [true, null] comes out as
  // {"a": 1, "b": [true, null]}.
  if (!value.is_structured()) return value.dump();
  std::string out = value.is_object() ? "{" : "[";
  bool first = true;
  for (auto item = value.begin(); item != value.end(); ++item) {
    if (!first) out += ", ";
    first = false;
    // Only objects have keys; asking an array's iterator for one throws. Dumping the key as a JSON
    // string supplies its quotes and escapes.
    if (value.is_object()) out += Json(item.key()).dump() + ": ";
    out += Inline(item.value());
  }
  return out + (value.is_object() ? "}" : "]");
}

// Borrows JSON's escaping for the IDL text, so a quote or line break inside a description cannot
// end the string early.
std::string Quote(std::string_view text) { return Json(text).dump(); }

// An empty text becomes null, so in the JSON an empty default looks the same as none.
Json Nullable(std::string_view text) { return text.empty() ? Json() : Json(text); }

// These spellings belong to the IDL listing alone; the JSON takes its type names from
// ValueTypeName.
std::string_view IdlType(ValueType type) {
  switch (type) {
    case ValueType::kNone:
      return "void";
    case ValueType::kText:
      return "text";
    case ValueType::kInt16:
      return "int16";
    case ValueType::kInt32:
      return "int32";
    case ValueType::kBoolean:
      return "boolean";
    case ValueType::kVariant:
      return "variant";
    case ValueType::kTextArray:
      return "text[]";
    case ValueType::kObjElement:
      return "ObjElement*";
    case ValueType::kObject:
      return "Unknown*";
  }
  return "?";
}

// An optional by-reference 16-bit argument named Index gives "optional byref int16 Index". A
// default value is printed as stored, without quotes, and an unnamed argument ends at its type.
std::string IdlArgument(const ArgumentInfo& arg) {
  std::string out;
  if (arg.optional) out += "optional ";
  if (!arg.default_value.empty()) Append(out, {"default(", arg.default_value, ") "});
  Append(out, {arg.by_ref ? "byref " : "byval ", IdlType(arg.type)});
  if (!arg.name.empty()) Append(out, {" ", arg.name});
  return out;
}

std::string IdlMember(const MemberInfo& m) {
  std::string out;
  // The id and kind open the bracket, which stays open until the optional not-browsable mark has
  // been added.
  Append(out, {"    [", Hex(m.dispid), ", ", MemberKindName(m.kind)});
  if (m.not_browsable) out += ", not-browsable";
  Append(out, {"] ", IdlType(m.result), " ", m.name, "("});
  for (size_t i = 0; i < m.args.size(); ++i) {
    if (i > 0) out += ", ";
    out += IdlArgument(m.args[i]);
  }
  return out + ");\n";
}

// The marks follow the version in a fixed order inside the same bracket. The blank line at the end
// separates this interface from whatever is printed next.
std::string IdlInterface(const InterfaceInfo& i) {
  std::string out;
  Append(out, {"  interface ", i.name, " [", i.iid.ToString(), ", ", InterfaceKindName(i.kind),
               ", version ", Version(i.version_major, i.version_minor)});
  if (i.hidden) out += ", hidden";
  if (i.non_extensible) out += ", non-extensible";
  if (i.automation_only) out += ", automation-only";
  out += "] : Dispatch {\n";
  for (const MemberInfo& m : i.members) out += IdlMember(m);
  return out + "  };\n\n";
}

Json JsonArgument(const ArgumentInfo& a) {
  // A braced list made up of pairs that each start with a string is read by the library as an
  // object, not as an array.
  return {{"name", a.name},
          {"type", ValueTypeName(a.type)},
          {"by_ref", a.by_ref},
          {"optional", a.optional},
          {"default", Nullable(a.default_value)}};
}

Json JsonMember(const MemberInfo& m) {
  // Starting from an explicit array makes a member without arguments show [] where a default-made
  // value would show null.
  Json args = Json::array();
  for (const ArgumentInfo& a : m.args) args.push_back(JsonArgument(a));
  return {{"name", m.name},
          {"kind", MemberKindName(m.kind)},
          {"dispid", Hex(m.dispid)},
          {"args", std::move(args)},
          {"result", ValueTypeName(m.result)},
          {"not_browsable", m.not_browsable}};
}

// One item a line, each indented by `indent`.
template <typename Items, typename Text>
std::string Lines(const Items& items, std::string_view indent, Text text) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    // The comma goes after each item but the last, since JSON allows no trailing one. Writing i +
    // 1 < size avoids subtracting from an unsigned size, and an empty list gives an empty text.
    Append(out, {indent, text(items[i]), i + 1 < items.size() ? ",\n" : "\n"});
  }
  return out;
}

// An interface on one line up to its members, then one member a line.
std::string JsonInterface(const InterfaceInfo* i) {
  Json head = {{"name", i->name},
               {"guid", i->iid.ToString()},
               {"kind", InterfaceKindName(i->kind)},
               {"version", Version(i->version_major, i->version_minor)},
               {"hidden", i->hidden},
               {"non_extensible", i->non_extensible},
               {"automation_only", i->automation_only}};
  std::string out = Inline(head);
  // Drops the closing brace of the finished one-line object so that "members" can follow as one
  // more key. The "]}" at the end of the result puts it back.
  out.pop_back();
  return out + ",\n      \"members\": [\n" +
         Lines(i->members, "        ", [](const MemberInfo& m) { return Inline(JsonMember(m)); }) +
         "      ]}";
}

std::string JsonClass(const ClassInfo& c) {
  // A class without events gets null here. The default interface has no such test below, so each
  // class must have one.
  Json event = c.event_interface ? Json(c.event_interface->name) : Json();
  return Inline({{"name", c.name},
                 {"guid", c.clsid.ToString()},
                 {"kind", ClassKindName(c.kind)},
                 {"default_interface", c.default_interface->name},
                 {"event_interface", std::move(event)}});
}

}  // namespace

std::string TypeLibraryIdl() {
  const LibraryInfo& lib = TypeLibrary();
  std::string out;
  Append(out,
         {"library ", lib.name, " [", lib.libid.ToString(), ", version ",
          Version(lib.version_major, lib.version_minor), ", description ", Quote(lib.description)});
  // The two marks work in opposite directions: controls are mentioned when present, a help file
  // when absent.
  if (lib.contains_controls) out += ", contains-controls";
  if (!lib.has_help_file) out += ", no-help-file";
  out += "] {\n\n";
  // Each interface is printed in full here, and the classes after them refer to interfaces by name
  // only.
  for (const InterfaceInfo* i : lib.interfaces) out += IdlInterface(*i);
  for (const ClassInfo& c : lib.classes) {
    Append(out, {"  class ", c.name, " [", c.clsid.ToString(), ", ", ClassKindName(c.kind),
                 "] {\n    default ", c.default_interface->name, ";\n"});
    if (c.event_interface != nullptr) {
      Append(out, {"    default source ", c.event_interface->name, ";\n"});
    }
    out += "  };\n";
  }
  // The whole section, heading included, is left out when there are no such interfaces, whereas
  // the JSON keeps its key with an empty list.
  if (!lib.own_interfaces.empty()) {
    out +=
        "\n  // The library's own additions: every control also answers these by\n"
        "  // interface query. They are not members of the interfaces above.\n";
    for (const InterfaceInfo* i : lib.own_interfaces) Append(out, {"\n", IdlInterface(*i)});
  }
  return out + "};\n";
}

std::string TypeLibraryJson() {
  const LibraryInfo& lib = TypeLibrary();
  Json head = {{"name", lib.name},
               {"guid", lib.libid.ToString()},
               {"version", Version(lib.version_major, lib.version_minor)},
               {"description", lib.description},
               {"contains_controls", lib.contains_controls},
               {"help_file", lib.has_help_file}};
  std::string out = "{\n";
  // Written key by key rather than dumped whole, so that each takes a line of its own. The comma
  // after the last one is right because "classes" follows in any case.
  for (auto item = head.begin(); item != head.end(); ++item) {
    Append(out, {"  ", Json(item.key()).dump(), ": ", item.value().dump(), ",\n"});
  }
  // JsonClass and JsonInterface are passed as the text function, and Lines calls them once per
  // item. The classes are held by value and the interfaces by pointer, which is why the two take
  // different parameters.
  Append(out, {"  \"classes\": [\n", Lines(lib.classes, "    ", JsonClass)});
  Append(out, {"  ],\n  \"interfaces\": [\n", Lines(lib.interfaces, "    ", JsonInterface)});
  // The library's own additions, answered by every control besides its own interfaces.
  Append(out,
         {"  ],\n  \"own_interfaces\": [\n", Lines(lib.own_interfaces, "    ", JsonInterface)});
  return out + "  ]\n}\n";
}

}  // namespace zorvanetic::surface
