/*
 * Renders the type library table as two texts, an IDL-like listing and a JSON document, both made
 * by joining strings. The two public functions at the end fetch the same table through
 * TypeLibrary() and walk it from the library down to single arguments, with a helper for each
 * inner level. The helpers keep no state. Indentation and separators are written into their
 * literals, so the output of a helper fits only at the depth where its caller puts it.
 */
#include "zorvanetic/surface/type_library_text.h"

#include <cstdio>

#include "zorvanetic/surface/type_library.h"

namespace zorvanetic::surface {
namespace {

// The cast keeps the bit pattern of a negative id, so -4 prints as 0xFFFFFFFC. The result has 10
// characters plus the terminator, which fits the 16-byte buffer.
std::string Hex(int32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<uint32_t>(value));
  return buffer;
}

// The parts are joined as text, not as a decimal fraction: 4 and 10 give "4.10", which is a
// different version from "4.1".
std::string Version(uint16_t major, uint16_t minor) {
  return std::to_string(major) + "." + std::to_string(minor);
}

std::string_view ClassKindName(ClassKind kind) {
  switch (kind) {
    case ClassKind::kControl:
      return "control";
    case ClassKind::kCreatable:
      return "creatable";
    case ClassKind::kNotCreatable:
      return "not creatable";
  }
  // Reached only by a value outside the enumerators above. Without a default label the compiler
  // can warn when a new enumerator has no case.
  return "?";
}

// Tests for kDual alone, so a further kind would read as dispatch-only until it gets a branch
// here.
std::string_view InterfaceKindName(InterfaceKind kind) {
  return kind == InterfaceKind::kDual ? "dual" : "dispatch-only";
}

// Escapes quotes, backslashes and control characters as JSON requires. The comparison is made on
// unsigned char because, where char is signed, a byte such as 0xC3 would be negative and pass for
// a control character. Bytes from 0x80 up are copied unchanged, so UTF-8 text stays as it is.
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The listing has its own type words, apart from those of ValueTypeName used in the JSON: kInt16
// is "int16" here and "16-bit" there.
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

// The qualifiers come in a fixed order before the type. An optional by-value kInt16 argument named
// Port with default 5 gives "optional default(5) byval int16 Port". The default is copied without
// quotes, and an unnamed argument ends at its type.
std::string IdlArgument(const ArgumentInfo& arg) {
  std::string out;
  if (arg.optional) out += "optional ";
  if (!arg.default_value.empty()) out += "default(" + std::string(arg.default_value) + ") ";
  out += arg.by_ref ? "byref " : "byval ";
  out += std::string(IdlType(arg.type));
  if (!arg.name.empty()) out += " " + std::string(arg.name);
  return out;
}

// A method with id 1, a Boolean result and one text argument gives "[0x00000001, method] boolean
// Call(byval text Name);" after the indent. A member without arguments keeps its empty
// parentheses.
std::string IdlMember(const MemberInfo& m) {
  std::string out = "    [" + Hex(m.dispid) + ", " + std::string(MemberKindName(m.kind));
  if (m.not_browsable) out += ", not-browsable";
  out += "] " + std::string(IdlType(m.result)) + " " + std::string(m.name) + "(";
  for (size_t i = 0; i < m.args.size(); ++i) {
    if (i > 0) out += ", ";
    out += IdlArgument(m.args[i]);
  }
  return out + ");\n";
}

// The bracket stays open after the version so that the flags can be appended one by one; a flag
// that is not set leaves no trace. The text ends with a blank line, which parts it from whatever
// the caller adds next.
std::string IdlInterface(const InterfaceInfo& i) {
  std::string out = "  interface " + std::string(i.name) + " [" + i.iid.ToString() + ", " +
                    std::string(InterfaceKindName(i.kind)) + ", version " +
                    Version(i.version_major, i.version_minor);
  if (i.hidden) out += ", hidden";
  if (i.non_extensible) out += ", non-extensible";
  if (i.automation_only) out += ", automation-only";
  out += "] : Dispatch {\n";
  for (const MemberInfo& m : i.members) out += IdlMember(m);
  return out + "  };\n\n";
}

// An empty default is written as null, so the reader cannot tell an empty default text from no
// default at all.
std::string JsonArgument(const ArgumentInfo& a) {
  return "{\"name\": " + Quote(a.name) + ", \"type\": " + Quote(ValueTypeName(a.type)) +
         ", \"by_ref\": " + (a.by_ref ? "true" : "false") +
         ", \"optional\": " + (a.optional ? "true" : "false") +
         ", \"default\": " + (a.default_value.empty() ? "null" : Quote(a.default_value)) + "}";
}

// Returns the object without a trailing comma or newline, because only the caller knows whether
// another member follows.
std::string JsonMember(const MemberInfo& m) {
  std::string out = "        {\"name\": " + Quote(m.name) +
                    ", \"kind\": " + Quote(MemberKindName(m.kind)) +
                    ", \"dispid\": " + Quote(Hex(m.dispid)) + ", \"args\": [";
  for (size_t i = 0; i < m.args.size(); ++i) {
    if (i > 0) out += ", ";
    out += JsonArgument(m.args[i]);
  }
  return out + "], \"result\": " + Quote(ValueTypeName(m.result)) +
         ", \"not_browsable\": " + (m.not_browsable ? "true" : "false") + "}";
}

std::string JsonInterface(const InterfaceInfo& i) {
  std::string out = "    {\"name\": " + Quote(i.name) + ", \"guid\": " + Quote(i.iid.ToString()) +
                    ", \"kind\": " + Quote(InterfaceKindName(i.kind)) +
                    ", \"version\": " + Quote(Version(i.version_major, i.version_minor)) +
                    ", \"hidden\": " + (i.hidden ? "true" : "false") +
                    ", \"non_extensible\": " + (i.non_extensible ? "true" : "false") +
                    ", \"automation_only\": " + (i.automation_only ? "true" : "false") +
                    ",\n      \"members\": [\n";
  for (size_t m = 0; m < i.members.size(); ++m) {
    out += JsonMember(i.members[m]);
    // JSON allows no comma after the last item, so that one gets the newline alone. The test adds
    // to m instead of subtracting from size(), which would wrap around for an empty list.
    out += m + 1 < i.members.size() ? ",\n" : "\n";
  }
  return out + "      ]}";
}

}  // namespace

std::string TypeLibraryIdl() {
  const LibraryInfo& lib = TypeLibrary();
  std::string out = "library " + std::string(lib.name) + " [" + lib.libid.ToString() +
                    ", version " + Version(lib.version_major, lib.version_minor) +
                    ", description " + Quote(lib.description);
  if (lib.contains_controls) out += ", contains-controls";
  if (!lib.has_help_file) out += ", no-help-file";
  out += "] {\n\n";
  for (const InterfaceInfo* i : lib.interfaces) out += IdlInterface(*i);
  for (const ClassInfo& c : lib.classes) {
    // default_interface is dereferenced without a test, so each class row must name one. The event
    // interface may be null and then has no line.
    out += "  class " + std::string(c.name) + " [" + c.clsid.ToString() + ", " +
           std::string(ClassKindName(c.kind)) + "] {\n    default " +
           std::string(c.default_interface->name) + ";\n";
    if (c.event_interface != nullptr) {
      out += "    default source " + std::string(c.event_interface->name) + ";\n";
    }
    out += "  };\n";
  }
  if (!lib.own_interfaces.empty()) {
    out +=
        "\n  // The library's own additions: every control also answers these by\n"
        "  // interface query. They are not members of the interfaces above.\n";
    // The added newline sets the first block apart from the note above it.
    for (const InterfaceInfo* i : lib.own_interfaces) out += "\n" + IdlInterface(*i);
  }
  return out + "};\n";
}

// Unlike the listing, the document puts classes before interfaces and writes every flag as true or
// false, so each object has the same keys whatever its values.
std::string TypeLibraryJson() {
  const LibraryInfo& lib = TypeLibrary();
  std::string out =
      "{\n  \"name\": " + Quote(lib.name) + ",\n  \"guid\": " + Quote(lib.libid.ToString()) +
      ",\n  \"version\": " + Quote(Version(lib.version_major, lib.version_minor)) +
      ",\n  \"description\": " + Quote(lib.description) +
      ",\n  \"contains_controls\": " + (lib.contains_controls ? "true" : "false") +
      ",\n  \"help_file\": " + (lib.has_help_file ? "true" : "false") + ",\n  \"classes\": [\n";
  for (size_t i = 0; i < lib.classes.size(); ++i) {
    const ClassInfo& c = lib.classes[i];
    out += "    {\"name\": " + Quote(c.name) + ", \"guid\": " + Quote(c.clsid.ToString()) +
           ", \"kind\": " + Quote(ClassKindName(c.kind)) +
           ", \"default_interface\": " + Quote(c.default_interface->name) +
           ", \"event_interface\": " +
           (c.event_interface ? Quote(c.event_interface->name) : std::string("null")) + "}";
    out += i + 1 < lib.classes.size() ? ",\n" : "\n";
  }
  out += "  ],\n  \"interfaces\": [\n";
  for (size_t i = 0; i < lib.interfaces.size(); ++i) {
    out += JsonInterface(*lib.interfaces[i]);
    out += i + 1 < lib.interfaces.size() ? ",\n" : "\n";
  }
  // The library's own additions, answered by every control besides its own interfaces.
  out += "  ],\n  \"own_interfaces\": [\n";
  for (size_t i = 0; i < lib.own_interfaces.size(); ++i) {
    out += JsonInterface(*lib.own_interfaces[i]);
    out += i + 1 < lib.own_interfaces.size() ? ",\n" : "\n";
  }
  return out + "  ]\n}\n";
}

}  // namespace zorvanetic::surface
