/*
 * Converts between the binary form stream (the four-byte signature, then one object record) and
 * the in-memory FormObject tree, with an optional resource header in front. Reader walks a byte
 * view with a cursor and throws FormStreamError carrying the absolute file offset. Writer appends
 * to a string and mirrors Reader record for record. An object is an optional prefix byte, a class
 * name, an object name, properties ended by a zero byte, then child objects ended by a zero byte.
 * Both directions cap nesting at kFormMaxDepth. The rest builds values in their smallest encoding,
 * compares them, converts them to plain types, and packs reals into the 10-byte extended format.
 */
#include "formats/form_stream.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "formats/ansi.h"
#include "formats/text.h"

namespace vornik {

namespace {

// ReadFormStream checks for these bytes after stripping any resource header, and
// WriteFormStreamBody writes them first.
constexpr std::string_view kSignature = "TPF0";
// The resource header's type must equal this value or reading fails. The writer always emits this
// value together with kMemoryFlags, while the reader keeps whatever flags it finds.
constexpr uint16_t kResourceTypeRcData = 10;
constexpr uint16_t kMemoryFlags = 0x1030;

// Currency also stores its value in `integer` but is left out here, so child positions and
// FormValueToInteger reject it.
bool IsIntegerType(FormValueType t) {
  return t == FormValueType::Int8 || t == FormValueType::Int16 || t == FormValueType::Int32 ||
         t == FormValueType::Int64;
}

// ---------------------------------------------------------------------------------------
class Reader {
 public:
  // `base` is the offset of `bytes` within the whole file, so errors still point into the file
  // after a resource header has been cut off.
  Reader(std::string_view bytes, size_t base) : b_(bytes), base_(base) {}

  [[noreturn]] void Fail(const std::string& message) const { throw FormStreamError(base_ + pos_, message); }
  [[noreturn]] void FailAt(size_t at, const std::string& message) const { throw FormStreamError(base_ + at, message); }

  size_t Pos() const { return pos_; }
  size_t Left() const { return b_.size() - pos_; }
  bool AtEnd() const { return pos_ >= b_.size(); }

  // Every read checks through here first and throws instead of going past the end of the view.
  void Need(size_t n, const char* what) const {
    if (Left() < n) Fail(std::string("the stream ends inside ") + what);
  }
  uint8_t Byte(const char* what) {
    Need(1, what);
    return uint8_t(b_[pos_++]);
  }
  uint8_t Peek(const char* what) const {
    Need(1, what);
    return uint8_t(b_[pos_]);
  }
  // Little-endian: the bytes 01 02 read with n = 2 give 0x0201 = 513.
  uint64_t Unsigned(size_t n, const char* what) {
    Need(n, what);
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint64_t(uint8_t(b_[pos_ + i])) << (8 * i);
    pos_ += n;
    return v;
  }
  std::string_view Raw(size_t n, const char* what) {
    Need(n, what);
    std::string_view s = b_.substr(pos_, n);
    pos_ += n;
    return s;
  }
  // A one-byte length followed by that many bytes, so the result is at most 255 bytes long.
  std::string ShortString(const char* what) {
    uint8_t n = Byte(what);
    return std::string(Raw(n, what));
  }
  // A 32-bit length that must fit in what is left of the stream (units of `unit` bytes).
  size_t Length32(size_t unit, const char* what) {
    size_t at = pos_;
    uint64_t n = Unsigned(4, what);
    // Dividing `Left()` instead of multiplying `n` cannot overflow. With unit 2 and 5 bytes left,
    // up to 2 units pass and 3 fail.
    if (n > Left() / unit)
      FailAt(at, std::string("the length of ") + what + " (" + std::to_string(n) + ") goes past the end of the stream");
    return size_t(n);
  }

  // Reads one type byte, then that type's payload. Lists and collections recurse at depth + 1 and
  // end at a zero byte. Because Null is type 0, a list can never hold a Null element.
  FormValue Value(int depth) {
    size_t at = pos_;
    uint8_t type = Byte("a value");
    // Type bytes at or above the count are rejected, so the cast below stays within the
    // enumeration.
    if (type >= kFormValueTypeCount) FailAt(at, "unknown value type " + std::to_string(type));
    FormValue v;
    v.type = FormValueType(type);
    switch (v.type) {
      case FormValueType::Null:
      case FormValueType::False:
      case FormValueType::True:
      case FormValueType::Nil:
        break;
      case FormValueType::List:
        Deeper(depth, at);
        while (Peek("a list") != 0) v.list.push_back(Value(depth + 1));
        // Consumes the terminating zero that Peek only looked at.
        ++pos_;
        break;
      case FormValueType::Int8:
        // Casting to the signed width sign-extends, so the byte 0x80 becomes -128.
        v.integer = int8_t(Unsigned(1, "an integer"));
        break;
      case FormValueType::Int16:
        v.integer = int16_t(Unsigned(2, "an integer"));
        break;
      case FormValueType::Int32:
        v.integer = int32_t(Unsigned(4, "an integer"));
        break;
      case FormValueType::Int64:
        v.integer = int64_t(Unsigned(8, "an integer"));
        break;
      case FormValueType::Extended: {
        // The 10 bytes are kept unconverted, so an extended value round-trips bit for bit.
        // ExtendedToReal interprets them on demand.
        std::string_view raw = Raw(10, "a real");
        std::memcpy(v.extended.data(), raw.data(), 10);
        break;
      }
      case FormValueType::Single: {
        // The float is widened into `real`; Writer narrows it back with float(v.real).
        uint32_t bits = uint32_t(Unsigned(4, "a real"));
        float f;
        std::memcpy(&f, &bits, 4);
        v.real = f;
        break;
      }
      case FormValueType::Date: {
        // The 8 bytes are copied into `real`'s storage unchanged rather than converted from an
        // integer.
        uint64_t bits = Unsigned(8, "a date");
        std::memcpy(&v.real, &bits, 8);
        break;
      }
      // The raw 64-bit integer is kept; FormValueToReal divides it by 10000.
      case FormValueType::Currency:
        v.integer = int64_t(Unsigned(8, "a currency value"));
        break;
      case FormValueType::String:
      case FormValueType::Ident:
        v.text = ShortString(v.type == FormValueType::String ? "a string" : "an identifier");
        break;
      case FormValueType::LString:
      case FormValueType::Utf8String:
        v.text = std::string(Raw(Length32(1, "a string"), "a string"));
        break;
      case FormValueType::Binary:
        v.text = std::string(Raw(Length32(1, "binary data"), "binary data"));
        break;
      case FormValueType::WString: {
        // The length counts UTF-16 units of 2 bytes each, hence the unit of 2 in the bounds check.
        size_t n = Length32(2, "a UTF-16 string");
        v.wide.resize(n);
        for (size_t i = 0; i < n; ++i) v.wide[i] = char16_t(Unsigned(2, "a UTF-16 string"));
        break;
      }
      case FormValueType::Set:
        // Names run until an empty short string (a zero length byte), which is why Writer refuses
        // empty set identifiers.
        for (;;) {
          std::string id = ShortString("a set");
          if (id.empty()) break;
          v.set.push_back(std::move(id));
        }
        break;
      case FormValueType::Collection:
        Deeper(depth, at);
        while (Peek("a collection") != 0) {
          FormCollectionItem item;
          // An item may start with an 8-, 16- or 32-bit order value. Any other starting type
          // except the List marker is an error.
          uint8_t t = Peek("a collection item");
          if (t == uint8_t(FormValueType::Int8) || t == uint8_t(FormValueType::Int16) ||
              t == uint8_t(FormValueType::Int32)) {
            item.hasOrder = true;
            item.order = Value(depth + 1);
          } else if (t != uint8_t(FormValueType::List)) {
            Fail("a collection item begins with value type " + std::to_string(t) + " instead of a list");
          }
          // With or without an order, the List marker must come next, followed by the item's
          // properties.
          if (Byte("a collection item") != uint8_t(FormValueType::List))
            FailAt(pos_ - 1, "a collection item's order is not followed by its property list");
          Properties(item.properties, depth + 1);
          v.items.push_back(std::move(item));
        }
        ++pos_;
        break;
    }
    return v;
  }

  // Properties until a zero byte (consumed).
  void Properties(std::vector<FormProperty>& out, int depth) {
    // The property list is ended by a zero byte, which is always shorter than any real name
    // because Writer rejects empty names.
    while (Peek("a property list") != 0) {
      FormProperty p;
      p.name = ShortString("a property name");
      p.value = Value(depth);
      out.push_back(std::move(p));
    }
    ++pos_;
  }

  FormObject Object(int depth) {
    size_t at = pos_;
    // Checked on entry, so the root counts as depth 0 and each child level adds one.
    if (depth >= kFormMaxDepth) FailAt(at, "objects are nested deeper than " + std::to_string(kFormMaxDepth));
    FormObject o;
    uint8_t first = Peek("an object");
    // A first byte of 0xF0 or more cannot be a class-name length below 240, so it marks a prefix
    // whose low nibble holds the flags.
    if ((first & 0xF0) == 0xF0) {
      ++pos_;
      o.flags = first & 0x0F;
      if (o.flags & ~(kFormInherited | kFormChildPos | kFormInline))
        FailAt(at, "unknown object prefix flags " + std::to_string(o.flags));
      if (o.flags & kFormChildPos) {
        size_t vat = pos_;
        // The child position is read as a full value but must turn out to be one of the four
        // integer types.
        o.childPos = Value(depth);
        if (!IsIntegerType(o.childPos.type)) FailAt(vat, "an object's child position is not an integer");
      }
    }
    o.className = ShortString("a class name");
    if (o.className.empty()) FailAt(at, "an object has an empty class name");
    o.name = ShortString("an object name");
    Properties(o.properties, depth + 1);
    while (Peek("an object's children") != 0) o.children.push_back(Object(depth + 1));
    ++pos_;
    return o;
  }

 private:
  // Called for lists and collections before they recurse, so a nested value's own depth + 1 must
  // stay below the limit.
  void Deeper(int depth, size_t at) const {
    if (depth + 1 >= kFormMaxDepth) FailAt(at, "values are nested deeper than " + std::to_string(kFormMaxDepth));
  }
  std::string_view b_;
  size_t base_;
  size_t pos_ = 0;
};

// ---------------------------------------------------------------------------------------
class Writer {
 public:
  void Byte(uint8_t b) { out_.push_back(char(b)); }
  // Writes the low `n` bytes little-endian; Reader's signed casts restore negative values from
  // them.
  void Unsigned(uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) out_.push_back(char(uint8_t(v >> (8 * i))));
  }
  void ShortString(std::string_view s, const char* what) {
    // The error offset is where the string would have started in the output.
    if (s.size() > 255) throw FormStreamError(out_.size(), std::string(what) + " is longer than 255 characters");
    Byte(uint8_t(s.size()));
    out_.append(s);
  }
  void Length32(size_t n, const char* what) {
    if (n > 0xFFFFFFFFu) throw FormStreamError(out_.size(), std::string(what) + " is longer than 4 GB");
    Unsigned(n, 4);
  }

  void Value(const FormValue& v, int depth) {
    // This is the same limit Reader::Deeper applies, so anything written can be read back.
    if ((v.type == FormValueType::List || v.type == FormValueType::Collection) && depth + 1 >= kFormMaxDepth)
      Fail("values are nested deeper than " + std::to_string(kFormMaxDepth));
    Byte(uint8_t(v.type));
    switch (v.type) {
      case FormValueType::Null:
      case FormValueType::False:
      case FormValueType::True:
      case FormValueType::Nil:
        break;
      case FormValueType::List:
        for (const FormValue& e : v.list) {
          // A Null element would write a zero byte, which the reader takes as the end of the list.
          if (e.type == FormValueType::Null) Fail("a list cannot hold a null value (it would end the list)");
          Value(e, depth + 1);
        }
        Byte(0);
        break;
      case FormValueType::Int8:
        Unsigned(uint64_t(v.integer), 1);
        break;
      case FormValueType::Int16:
        Unsigned(uint64_t(v.integer), 2);
        break;
      case FormValueType::Int32:
        Unsigned(uint64_t(v.integer), 4);
        break;
      case FormValueType::Int64:
      // Currency shares Int64's 8-byte layout, matching Reader.
      case FormValueType::Currency:
        Unsigned(uint64_t(v.integer), 8);
        break;
      case FormValueType::Extended:
        out_.append(reinterpret_cast<const char*>(v.extended.data()), 10);
        break;
      case FormValueType::Single: {
        float f = float(v.real);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        Unsigned(bits, 4);
        break;
      }
      case FormValueType::Date: {
        uint64_t bits;
        std::memcpy(&bits, &v.real, 8);
        Unsigned(bits, 8);
        break;
      }
      case FormValueType::String:
        ShortString(v.text, "a short string");
        break;
      case FormValueType::Ident:
        ShortString(v.text, "an identifier");
        break;
      // These three types share a 32-bit byte length followed by the raw bytes.
      case FormValueType::LString:
      case FormValueType::Utf8String:
      case FormValueType::Binary:
        Length32(v.text.size(), "a string");
        out_.append(v.text);
        break;
      case FormValueType::WString:
        Length32(v.wide.size(), "a UTF-16 string");
        for (char16_t c : v.wide) Unsigned(c, 2);
        break;
      case FormValueType::Set:
        for (const std::string& id : v.set) {
          if (id.empty()) Fail("a set holds an empty identifier");
          ShortString(id, "a set identifier");
        }
        Byte(0);
        break;
      case FormValueType::Collection:
        for (const FormCollectionItem& item : v.items) {
          if (item.hasOrder) {
            // Only these widths are restricted because Reader recognises only 8-, 16- and 32-bit
            // integers as an item's order.
            if (item.order.type != FormValueType::Int8 && item.order.type != FormValueType::Int16 &&
                item.order.type != FormValueType::Int32)
              Fail("a collection item's order is not an 8-, 16- or 32-bit integer");
            Value(item.order, depth + 1);
          }
          // The List marker is written for every item, ordered or not, as Reader requires.
          Byte(uint8_t(FormValueType::List));
          Properties(item.properties, depth + 1);
        }
        Byte(0);
        break;
    }
  }

  void Properties(const std::vector<FormProperty>& ps, int depth) {
    for (const FormProperty& p : ps) {
      if (p.name.empty()) Fail("a property has an empty name");
      ShortString(p.name, "a property name");
      Value(p.value, depth);
    }
    Byte(0);
  }

  void Object(const FormObject& o, int depth) {
    if (depth >= kFormMaxDepth) Fail("objects are nested deeper than " + std::to_string(kFormMaxDepth));
    if (o.flags & ~(kFormInherited | kFormChildPos | kFormInline)) Fail("unknown object prefix flags");
    // a class name of 240 characters or more would read as a prefix byte: it gets an empty one
    if (o.flags != 0 || o.className.size() >= 0xF0) {
      Byte(uint8_t(0xF0 | o.flags));
      if (o.flags & kFormChildPos) {
        if (!IsIntegerType(o.childPos.type)) Fail("an object's child position is not an integer");
        Value(o.childPos, depth);
      }
    }
    if (o.className.empty()) Fail("an object has an empty class name");
    ShortString(o.className, "a class name");
    ShortString(o.name, "an object name");
    Properties(o.properties, depth + 1);
    // Children come after the properties' zero byte and are closed by their own zero byte.
    for (const FormObject& c : o.children) Object(c, depth + 1);
    Byte(0);
  }

  [[noreturn]] void Fail(const std::string& message) const { throw FormStreamError(out_.size(), message); }
  std::string& Out() { return out_; }

 private:
  std::string out_;
};

// Pre-order and depth-first: each parent precedes its children. The pointers refer into `o`'s
// tree.
void CollectObjects(const FormObject& o, std::vector<const FormObject*>& out) {
  out.push_back(&o);
  for (const FormObject& c : o.children) CollectObjects(c, out);
}

}  // namespace

// ---------------------------------------------------------------------------------------
FormStreamError::FormStreamError(size_t offset, const std::string& message)
    : std::runtime_error("form stream, offset " + std::to_string(offset) + ": " + message), offset_(offset) {}

// Picks the smallest type that holds `v`: 127 gives Int8, 128 gives Int16, 70000 gives Int32,
// 5000000000 gives Int64.
FormValue FormValue::Integer(int64_t v) {
  FormValue r;
  r.integer = v;
  if (v >= -128 && v <= 127)
    r.type = FormValueType::Int8;
  else if (v >= -32768 && v <= 32767)
    r.type = FormValueType::Int16;
  else if (v >= INT32_MIN && v <= INT32_MAX)
    r.type = FormValueType::Int32;
  else
    r.type = FormValueType::Int64;
  return r;
}
FormValue FormValue::Str(std::string_view s) {
  FormValue r;
  // A short string's length byte cannot exceed 255, so 256 characters or more becomes LString.
  r.type = s.size() > 255 ? FormValueType::LString : FormValueType::String;
  r.text = std::string(s);
  return r;
}
FormValue FormValue::Identifier(std::string_view s) {
  FormValue r;
  r.type = FormValueType::Ident;
  r.text = std::string(s);
  return r;
}
FormValue FormValue::Boolean(bool b) {
  FormValue r;
  r.type = b ? FormValueType::True : FormValueType::False;
  return r;
}
// Reals built here always use the 10-byte Extended type.
FormValue FormValue::Real(long double v) {
  FormValue r;
  r.type = FormValueType::Extended;
  r.extended = ExtendedFromReal(v);
  return r;
}
FormValue FormValue::Bytes(std::string_view data) {
  FormValue r;
  r.type = FormValueType::Binary;
  r.text = std::string(data);
  return r;
}

bool operator==(const FormValue& a, const FormValue& b) {
  // The types must match, so Int8 5 and Int16 5 are unequal.
  if (a.type != b.type) return false;
  switch (a.type) {
    case FormValueType::Int8:
    case FormValueType::Int16:
    case FormValueType::Int32:
    case FormValueType::Int64:
    case FormValueType::Currency:
      return a.integer == b.integer;
    case FormValueType::Single:
    case FormValueType::Date:
      // Equal when the bits match (so identical NaNs compare equal) or the values are numerically
      // equal (so +0 equals -0).
      return std::memcmp(&a.real, &b.real, sizeof a.real) == 0 || a.real == b.real;
    case FormValueType::Extended:
      return a.extended == b.extended;
    case FormValueType::String:
    case FormValueType::Ident:
    case FormValueType::LString:
    case FormValueType::Utf8String:
    case FormValueType::Binary:
      return a.text == b.text;
    case FormValueType::WString:
      return a.wide == b.wide;
    case FormValueType::List:
      return a.list == b.list;
    case FormValueType::Set:
      return a.set == b.set;
    case FormValueType::Collection:
      return a.items == b.items;
    // Null, False, True and Nil carry no payload, so matching types are enough.
    default:
      return true;
  }
}
bool operator==(const FormProperty& a, const FormProperty& b) { return a.name == b.name && a.value == b.value; }
bool operator==(const FormCollectionItem& a, const FormCollectionItem& b) {
  // The order is compared only when the items have one.
  return a.hasOrder == b.hasOrder && (!a.hasOrder || a.order == b.order) && a.properties == b.properties;
}
bool operator==(const FormObject& a, const FormObject& b) {
  // The child position is compared only when the flag says it is present.
  return a.flags == b.flags && (!(a.flags & kFormChildPos) || a.childPos == b.childPos) && a.className == b.className &&
         a.name == b.name && a.properties == b.properties && a.children == b.children;
}

// A leading 0xFF marks a resource header: a 2-byte type that must be 10, a NUL-terminated type
// name, 2-byte memory flags and a 4-byte body length. The body is cut to that length, so bytes
// after it are dropped, and `base` keeps error offsets relative to the file.
FormObject ReadFormStream(std::string_view bytes, FormResourceHeader* header) {
  FormResourceHeader h;
  size_t base = 0;
  if (!bytes.empty() && uint8_t(bytes[0]) == 0xFF) {
    Reader r(bytes, 0);
    r.Byte("the resource header");
    uint16_t type = uint16_t(r.Unsigned(2, "the resource header"));
    if (type != kResourceTypeRcData) r.FailAt(1, "the resource header's type is " + std::to_string(type) + ", not 10");
    for (;;) {
      uint8_t c = r.Byte("the resource header's type name");
      if (c == 0) break;
      h.typeName.push_back(char(c));
    }
    h.memoryFlags = uint16_t(r.Unsigned(2, "the resource header"));
    size_t lengthAt = r.Pos();
    uint64_t length = r.Unsigned(4, "the resource header");
    if (length > r.Left())
      r.FailAt(lengthAt, "the resource header's length (" + std::to_string(length) + ") goes past the end of the file");
    h.present = true;
    base = r.Pos();
    bytes = bytes.substr(base, size_t(length));
  }
  Reader r(bytes, base);
  // The bounds check runs before substr, so a stream shorter than four bytes fails with this
  // message.
  if (r.Left() < kSignature.size() || bytes.substr(0, kSignature.size()) != kSignature)
    r.Fail("the form stream does not begin with \"TPF0\"");
  r.Raw(kSignature.size(), "the signature");
  FormObject root = r.Object(0);
  // Inside the body, one object record must consume every byte.
  if (!r.AtEnd()) r.Fail(std::to_string(r.Left()) + " bytes follow the form's object record");
  // `header` is filled only on success. Without a resource header, its `present` stays false.
  if (header) *header = std::move(h);
  return root;
}

std::string WriteFormStreamBody(const FormObject& root) {
  Writer w;
  w.Out().append(kSignature);
  w.Object(root, 0);
  return std::move(w.Out());
}

std::string WriteFormStream(const FormObject& root) {
  std::string body = WriteFormStreamBody(root);
  // The header's type name is the class name passed through ToUpperAZ and is ended by a NUL, so an
  // embedded NUL would cut it short.
  std::string typeName = ToUpperAZ(root.className);
  if (typeName.find('\0') != std::string::npos) throw FormStreamError(0, "the class name holds a NUL character");
  Writer w;
  w.Byte(0xFF);
  w.Unsigned(kResourceTypeRcData, 2);
  w.Out().append(typeName);
  w.Byte(0);
  w.Unsigned(kMemoryFlags, 2);
  // The body is built first so that its exact length can be written ahead of it.
  w.Length32(body.size(), "the form stream");
  w.Out().append(body);
  return std::move(w.Out());
}

const FormProperty* FindFormProperty(const std::vector<FormProperty>& properties, std::string_view name) {
  // Returns the first property whose name matches by EqualsNoCase, or nullptr when none does.
  for (const FormProperty& p : properties)
    if (EqualsNoCase(p.name, name)) return &p;
  return nullptr;
}
const FormProperty* FindFormProperty(const FormObject& object, std::string_view name) {
  return FindFormProperty(object.properties, name);
}

bool FormValueToInteger(const FormValue& value, int64_t* out) {
  // Currency is refused here even though it stores an integer.
  if (!IsIntegerType(value.type)) return false;
  *out = value.integer;
  return true;
}

bool FormValueToReal(const FormValue& value, long double* out) {
  switch (value.type) {
    case FormValueType::Extended:
      *out = ExtendedToReal(value.extended);
      return true;
    case FormValueType::Single:
    case FormValueType::Date:
      *out = value.real;
      return true;
    case FormValueType::Currency:
      *out = (long double)value.integer / 10000;
      return true;
    default:
      if (!IsIntegerType(value.type)) return false;
      *out = (long double)value.integer;
      return true;
  }
}

// Short strings, long strings and identifiers are returned as they are. UTF-8 and UTF-16 text is
// converted through Utf16ToAnsi. Binary data is not treated as text.
bool FormValueToText(const FormValue& value, std::string* out) {
  switch (value.type) {
    case FormValueType::String:
    case FormValueType::LString:
    case FormValueType::Ident:
      *out = value.text;
      return true;
    case FormValueType::Utf8String:
      *out = Utf16ToAnsi(Utf8ToUtf16(value.text));
      return true;
    case FormValueType::WString:
      *out = Utf16ToAnsi(value.wide);
      return true;
    default:
      return false;
  }
}

bool FormValueToBool(const FormValue& value, bool* out) {
  if (value.type != FormValueType::True && value.type != FormValueType::False) return false;
  *out = value.type == FormValueType::True;
  return true;
}

bool FormValueToLines(const FormValue& value, std::vector<std::string>* out) {
  if (value.type != FormValueType::List) return false;
  std::vector<std::string> lines(value.list.size());
  for (size_t i = 0; i < lines.size(); ++i)
    if (!FormValueToText(value.list[i], &lines[i])) return false;
  *out = std::move(lines);
  return true;
}

// Builds the 80-bit layout: 8 mantissa bytes with an explicit top bit, then a 15-bit exponent
// biased by 16383, with the sign in the top bit. For 1.0, frexp gives f = 0.5 and e = 1, the
// mantissa is 0x8000000000000000, the exponent is 16383, and bytes 8 and 9 are FF 3F.
std::array<uint8_t, 10> ExtendedFromReal(long double v) {
  std::array<uint8_t, 10> b{};
  bool negative = std::signbit(v);
  if (negative) v = -v;
  uint64_t mantissa = 0;
  int exponent = 0;  // biased
  if (std::isnan(v)) {
    // NaN is written with the top two mantissa bits set, and infinity with the top bit only.
    exponent = 0x7FFF;
    mantissa = 0xC000000000000000ull;
  } else if (std::isinf(v)) {
    exponent = 0x7FFF;
    mantissa = 0x8000000000000000ull;
  } else if (v != 0) {
    int e = 0;
    long double f = std::frexp(v, &e);  // v = f * 2^e, 0.5 <= f < 1
    // 64 significant bits: f * 2^64 fits when rounded; long double carries 64 bits on x86
    // and 53 elsewhere, both exact here.
    long double scaled = std::ldexp(f, 64);
    // Guards the conversion to uint64: if rounding reaches 2^64, halving and bumping the exponent
    // keeps the value the same.
    if (scaled >= 18446744073709551616.0L) {
      scaled /= 2;
      ++e;
    }
    mantissa = uint64_t(scaled);
    exponent = e - 1 + 16383;
    if (exponent <= 0) {  // subnormal in the extended format
      // Below the smallest normal exponent, the mantissa is shifted right instead. An exponent of
      // -2 shifts it by 3 and stores 0.
      mantissa >>= (1 - exponent);
      exponent = 0;
    }
  }
  for (int i = 0; i < 8; ++i) b[i] = uint8_t(mantissa >> (8 * i));
  uint16_t top = uint16_t(exponent | (negative ? 0x8000 : 0));
  b[8] = uint8_t(top);
  b[9] = uint8_t(top >> 8);
  return b;
}

long double ExtendedToReal(const std::array<uint8_t, 10>& b) {
  uint64_t mantissa = 0;
  for (int i = 0; i < 8; ++i) mantissa |= uint64_t(b[i]) << (8 * i);
  uint16_t top = uint16_t(b[8] | (b[9] << 8));
  bool negative = top & 0x8000;
  int exponent = top & 0x7FFF;
  long double v;
  // Shifting left drops the explicit top bit; any bits left mean NaN, and none mean infinity.
  if (exponent == 0x7FFF)
    v = (mantissa << 1) ? NAN : INFINITY;
  else if (exponent == 0)
    v = std::ldexp((long double)mantissa, -16382 - 63);
  else
    v = std::ldexp((long double)mantissa, exponent - 16383 - 63);
  return negative ? -v : v;
}

// Root first, then each subtree in pre-order.
std::vector<const FormObject*> FlattenFormObjects(const FormObject& root) {
  std::vector<const FormObject*> out;
  CollectObjects(root, out);
  return out;
}

}  // namespace vornik
