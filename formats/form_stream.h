// Dialog form files: the UI toolkit's binary form stream. All integers little-endian.
//
//   resource header   0xFF, 16-bit resource type 10, the form's type name in upper case and
//                     NUL-terminated, 16-bit memory flags 0x1030, 32-bit length of what follows
//   "TPF0"            signature
//   object record     [prefix byte 0xF0 | flags] class name, object name (each a length byte
//                     and characters), properties (name with a length byte, then a typed
//                     value; nested properties are dotted, "Font.Name"), 0, child objects, 0
//
// A typed value is a type byte (`FormValueType`) followed by its data. The reader takes the
// stream with or without the resource header; it refuses damaged or hostile input (unknown
// value types, truncation, counts larger than the input, nesting deeper than
// `kFormMaxDepth`) with a `FormStreamError` that names the byte offset.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vornik {

enum class FormValueType : uint8_t {
  Null = 0,         // no data
  List = 1,         // values until a Null type byte
  Int8 = 2,         // signed 8-bit
  Int16 = 3,        // signed 16-bit
  Int32 = 4,        // signed 32-bit
  Extended = 5,     // 10-byte extended real
  String = 6,       // length byte, characters
  Ident = 7,        // length byte, characters
  False = 8,        // no data
  True = 9,         // no data
  Binary = 10,      // 32-bit length, bytes
  Set = 11,         // identifiers (length byte, characters) until an empty one
  LString = 12,     // 32-bit length, characters
  Nil = 13,         // no data
  Collection = 14,  // items until a zero byte; each: optional order value, properties, zero
  Single = 15,      // 4-byte real
  Currency = 16,    // 64-bit integer, the value times 10000
  Date = 17,        // 8-byte real, days since 30 December 1899
  WString = 18,     // 32-bit count of UTF-16 units, units
  Int64 = 19,       // signed 64-bit
  Utf8String = 20,  // 32-bit length, UTF-8 bytes
};
inline constexpr uint8_t kFormValueTypeCount = 21;

// Object prefix flags (the low bits of a prefix byte 0xF0 | flags).
inline constexpr uint8_t kFormInherited = 1;
inline constexpr uint8_t kFormChildPos = 2;
inline constexpr uint8_t kFormInline = 4;

// Deepest nesting of objects, lists and collections that the reader and writers accept.
inline constexpr int kFormMaxDepth = 64;

struct FormProperty;
struct FormCollectionItem;

struct FormValue {
  FormValueType type = FormValueType::Null;
  int64_t integer = 0;                    // Int8, Int16, Int32, Int64; Currency (times 10000)
  double real = 0;                        // Single, Date
  std::array<uint8_t, 10> extended{};     // Extended: the ten bytes as stored
  std::string text;                       // String, Ident, LString, Utf8String (bytes as stored), Binary
  std::u16string wide;                    // WString
  std::vector<FormValue> list;            // List
  std::vector<std::string> set;           // Set: the identifiers in stored order
  std::vector<FormCollectionItem> items;  // Collection

  // Makers of the common values (integers take the smallest of Int8, Int16, Int32, Int64).
  static FormValue Integer(int64_t v);
  static FormValue Str(std::string_view s);  // String, or LString when longer than 255
  static FormValue Identifier(std::string_view s);
  static FormValue Boolean(bool b);
  static FormValue Real(long double v);           // Extended
  static FormValue Bytes(std::string_view data);  // Binary
};

struct FormProperty {
  std::string name;  // dotted for nested properties, "Font.Name"
  FormValue value;
};

struct FormCollectionItem {
  bool hasOrder = false;
  FormValue order;  // an integer value (Int8, Int16 or Int32) when hasOrder
  std::vector<FormProperty> properties;
};

struct FormObject {
  uint8_t flags = 0;   // kFormInherited | kFormChildPos | kFormInline; 0: no prefix byte (but for
                       // a class name of 240 characters or more, which needs an empty one)
  FormValue childPos;  // an integer value when flags has kFormChildPos
  std::string className;
  std::string name;
  std::vector<FormProperty> properties;
  std::vector<FormObject> children;
};

bool operator==(const FormValue& a, const FormValue& b);
bool operator==(const FormProperty& a, const FormProperty& b);
bool operator==(const FormCollectionItem& a, const FormCollectionItem& b);
bool operator==(const FormObject& a, const FormObject& b);
inline bool operator!=(const FormObject& a, const FormObject& b) { return !(a == b); }
inline bool operator!=(const FormValue& a, const FormValue& b) { return !(a == b); }

class FormStreamError : public std::runtime_error {
 public:
  FormStreamError(size_t offset, const std::string& message);
  size_t Offset() const { return offset_; }

 private:
  size_t offset_;
};

struct FormResourceHeader {
  bool present = false;
  std::string typeName;      // as stored (upper case)
  uint16_t memoryFlags = 0;  // 0x1030 as written
};

// Reads a form file: the resource header (optional), "TPF0" and one object record. Bytes after
// the object record are refused unless the header's length ends the stream before them.
// Throws FormStreamError.
FormObject ReadFormStream(std::string_view bytes, FormResourceHeader* header = nullptr);

// Writes a form file with its resource header; the type name is the root's class name in upper
// case. Throws FormStreamError for what the format cannot carry (a name longer than 255
// characters, an empty class name, a set identifier that is empty, nesting deeper than
// kFormMaxDepth, a non-integer order or child position).
std::string WriteFormStream(const FormObject& root);
// "TPF0" and the object record, without the resource header.
std::string WriteFormStreamBody(const FormObject& root);

// --- Reading values the way a toolkit does -------------------------------------------------

// The first property of the object with this name (letter case of A to Z ignored), or null.
const FormProperty* FindFormProperty(const FormObject& object, std::string_view name);
const FormProperty* FindFormProperty(const std::vector<FormProperty>& properties, std::string_view name);
// An integer value (Int8, Int16, Int32, Int64) as a number; false for other types.
bool FormValueToInteger(const FormValue& value, int64_t* out);
// Extended, Single, Date, Currency and the integers as a number; false for other types.
bool FormValueToReal(const FormValue& value, long double* out);
// String, LString, Utf8String, WString and Ident as an ANSI text (UTF-8 and UTF-16 converted to
// the ANSI code page, unmappable characters "?"); false for other types.
bool FormValueToText(const FormValue& value, std::string* out);
// True and False as a Boolean; false for other types.
bool FormValueToBool(const FormValue& value, bool* out);
// A list of texts (Lines.Strings, Items.Strings) as lines; false when the value is not a list
// or holds something other than texts.
bool FormValueToLines(const FormValue& value, std::vector<std::string>* out);
// The ten bytes of an 80-bit extended real and back (exact for every double).
std::array<uint8_t, 10> ExtendedFromReal(long double v);
long double ExtendedToReal(const std::array<uint8_t, 10>& bytes);

// Every object of the tree in file order, depth first, root first.
std::vector<const FormObject*> FlattenFormObjects(const FormObject& root);

}  // namespace vornik
