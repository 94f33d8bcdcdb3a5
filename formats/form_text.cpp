/*
 * Reads and writes the text notation of a form tree. Objects open with object, inherited or inline
 * and close with end; properties take the form name = value, with lists in parentheses, sets in
 * brackets, collections in angle brackets and binary data in braces. Parser tokenizes on demand,
 * keeps one look-ahead token in tok_, and descends recursively while checking the depth limit and
 * 255-character names. On request it records the line and column of each object and property.
 * TextWriter walks a FormObject tree appending indented text, and throws FormStreamError for names
 * and values the notation cannot carry; read errors are FormTextError with line and column.
 */
#include "formats/form_text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "formats/ansi.h"
#include "formats/text.h"

namespace vornik {

namespace {

enum class Tok { End, Symbol, Integer, Float, String, Char };

// A String token carries both an ANSI and a UTF-16 reading, because whether the joined value is
// ANSI or UTF-16 is known only after all its "+" parts are read.
struct Token {
  Tok kind = Tok::End;
  size_t line = 1, column = 1;
  std::string text;     // Symbol: the identifier; String: read as ANSI bytes
  std::u16string wide;  // String: read as UTF-16 units
  bool isWide = false;  // String: holds a code above 255
  int64_t integer = 0;
  long double real = 0;
  char floatType = 0;  // 's', 'c', 'd' or 0
  std::string digits;  // Float: the number as written, without its suffix
  char ch = 0;         // Char
};

bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Returns -1 for a non-hex character, so one call both tests and converts.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A currency text ("-12.5", at most four decimals, no exponent) as ten-thousandths, exactly.
bool CurrencyUnits(const std::string& text, int64_t* out) {
  size_t i = 0;
  bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  // Negative values may reach 2^63 in magnitude, so the smallest int64_t is accepted.
  const uint64_t limit = negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
  uint64_t v = 0;
  int decimals = -1;
  bool any = false;
  auto times10plus = [&](unsigned d) {
    // Checks before multiplying, so v never overflows its limit.
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
    return true;
  };
  for (; i < text.size(); ++i) {
    char c = text[i];
    // Only the first dot is taken; a second dot fails the digit test.
    if (c == '.' && decimals < 0) {
      decimals = 0;
      continue;
    }
    if (!IsDigit(c)) return false;
    if (decimals >= 0 && ++decimals > 4) return false;
    any = true;
    if (!times10plus(unsigned(c - '0'))) return false;
  }
  // Pads to four decimals: "-12.5" collects 125, then three zeros give 125000, and the result is
  // -125000.
  for (int k = decimals < 0 ? 0 : decimals; k < 4; ++k)
    if (!times10plus(0)) return false;
  // Refuses texts with no digit, such as "-" or ".".
  if (!any) return false;
  *out = negative ? int64_t(0 - uint64_t(v)) : int64_t(v);
  return true;
}

std::string Describe(const Token& t) {
  switch (t.kind) {
    case Tok::End:
      return "the end of the text";
    case Tok::Symbol:
      return "\"" + t.text + "\"";
    case Tok::Integer:
    case Tok::Float:
      return "a number";
    case Tok::String:
      return "a string";
    case Tok::Char:
      return "\"" + std::string(1, t.ch) + "\"";
  }
  return "?";
}

class Parser {
 public:
  // Reads the first token at once, so tok_ always holds the look-ahead when a grammar method
  // starts.
  Parser(std::string_view text, FormTextPositions* positions) : s_(text), positions_(positions) { Next(); }

  FormObject Root() {
    FormObject root = Object(0);
    // Anything after the root's "end" is refused.
    if (tok_.kind != Tok::End) Fail(tok_, "unexpected " + Describe(tok_) + " after the object's \"end\"");
    return root;
  }

 private:
  [[noreturn]] void Fail(size_t line, size_t column, const std::string& m) const {
    throw FormTextError(line, column, m);
  }
  [[noreturn]] void Fail(const Token& t, const std::string& m) const { Fail(t.line, t.column, m); }
  [[noreturn]] void FailHere(const std::string& m) const { Fail(line_, pos_ - lineStart_ + 1, m); }

  // ---- tokenizer ------------------------------------------------------------------------
  char At(size_t i) const { return i < s_.size() ? s_[i] : '\0'; }

  // Spaces and every control character count as blanks, but only LF advances the line, so a CR LF
  // counts once and the column restarts after the LF.
  void SkipBlanks() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == '\n') {
        ++pos_;
        ++line_;
        lineStart_ = pos_;
      } else if (uint8_t(c) <= 32) {
        ++pos_;
      } else {
        break;
      }
    }
  }

  void Next() {
    SkipBlanks();
    Token t;
    t.line = line_;
    t.column = pos_ - lineStart_ + 1;
    if (pos_ >= s_.size()) {
      tok_ = t;
      return;
    }
    char c = s_[pos_];
    if (IsIdentStart(c)) {
      size_t b = pos_;
      while (IsIdentChar(At(pos_))) ++pos_;
      t.kind = Tok::Symbol;
      t.text = std::string(s_.substr(b, pos_ - b));
    } else if (IsDigit(c) || (c == '-' && IsDigit(At(pos_ + 1))) || c == '$') {
      Number(t);
    } else if (c == '\'' || c == '#') {
      String(t);
    } else {
      ++pos_;
      t.kind = Tok::Char;
      t.ch = c;
    }
    tok_ = std::move(t);
  }

  void Number(Token& t) {
    size_t b = pos_;
    if (s_[pos_] == '$') {
      ++pos_;
      uint64_t v = 0;
      size_t digits = 0;
      while (HexDigit(At(pos_)) >= 0) {
        // At most 16 digits, so v fits in 64 bits. The cast below converts modulo 2^64, so
        // $FFFFFFFFFFFFFFFF reads as -1.
        if (++digits > 16) Fail(t, "a hexadecimal number has more than 16 digits");
        v = v * 16 + uint64_t(HexDigit(s_[pos_++]));
      }
      if (digits == 0) Fail(t, "\"$\" is not followed by hexadecimal digits");
      if (IsIdentChar(At(pos_))) FailHere("a hexadecimal number runs into a letter");
      t.kind = Tok::Integer;
      t.integer = int64_t(v);
      return;
    }
    if (s_[pos_] == '-') ++pos_;
    while (IsDigit(At(pos_))) ++pos_;
    bool isFloat = false;
    // A dot counts only before a digit, so in "1." the dot stays a separate Char token.
    if (At(pos_) == '.' && IsDigit(At(pos_ + 1))) {
      isFloat = true;
      ++pos_;
      while (IsDigit(At(pos_))) ++pos_;
    }
    // An exponent is taken only when digits follow, possibly after a sign. "1ex" is not an
    // exponent, and then fails as a number running into a letter.
    if ((At(pos_) == 'e' || At(pos_) == 'E') &&
        (IsDigit(At(pos_ + 1)) || ((At(pos_ + 1) == '-' || At(pos_ + 1) == '+') && IsDigit(At(pos_ + 2))))) {
      isFloat = true;
      pos_ += 2;
      while (IsDigit(At(pos_))) ++pos_;
    }
    std::string digits(s_.substr(b, pos_ - b));
    // A suffix of s, c or d in either case marks Single, Currency or Date, and only when no
    // identifier character follows. "12sx" leaves the s, which then fails as a letter.
    char suffix = FoldAZ(At(pos_));
    if (suffix == 's' || suffix == 'c' || suffix == 'd') {
      if (!IsIdentChar(At(pos_ + 1))) {
        isFloat = true;
        t.floatType = suffix;
        ++pos_;
      }
    }
    if (IsIdentChar(At(pos_))) FailHere("a number runs into a letter");
    if (!isFloat) {
      errno = 0;
      char* end = nullptr;
      long long v = std::strtoll(digits.c_str(), &end, 10);
      // strtoll reports values outside 64 bits with ERANGE.
      if (errno == ERANGE || *end != '\0') Fail(t, "the integer " + digits + " does not fit in 64 bits");
      t.kind = Tok::Integer;
      t.integer = v;
      return;
    }
    char* end = nullptr;
    t.real = std::strtold(digits.c_str(), &end);
    if (*end != '\0') Fail(t, "\"" + digits + "\" is not a number");
    // A number such as 1e99999 overflows to infinity and is refused.
    if (std::isinf(t.real)) Fail(t, "the number " + digits + " is too large");
    t.kind = Tok::Float;
    t.digits = digits;
  }

  // Quoted pieces and #nn codes joined without blanks. The token holds both readings: as ANSI
  // bytes (codes up to 255 are bytes), and as UTF-16 (quoted characters converted from the code
  // page, codes are units); a code above 255 makes the string a UTF-16 one.
  void String(Token& t) {
    t.kind = Tok::String;
    for (;;) {
      char c = At(pos_);
      if (c == '\'') {
        ++pos_;
        std::string run;
        for (;;) {
          // A quoted piece must close on its own line; longer texts are joined with "+".
          if (pos_ >= s_.size() || s_[pos_] == '\n' || s_[pos_] == '\r') FailHere("a string is not closed on its line");
          char d = s_[pos_++];
          // Two quotes in a row stand for one quote in the text.
          if (d == '\'') {
            if (At(pos_) != '\'') break;
            ++pos_;
          }
          run.push_back(d);
        }
        t.text += run;
        t.wide += Cp1252ToUtf16(run);
      } else if (c == '#') {
        size_t cb = pos_;
        ++pos_;
        uint32_t v = 0;
        size_t digits = 0;
        while (IsDigit(At(pos_))) {
          v = v * 10 + uint32_t(s_[pos_++] - '0');
          // Checked digit by digit, so v never overflows. Six digits are refused even when their
          // value is small, such as "#000065".
          if (++digits > 5 || v > 0xFFFF) Fail(line_, cb - lineStart_ + 1, "a character code is above 65535");
        }
        if (digits == 0) Fail(line_, cb - lineStart_ + 1, "\"#\" is not followed by a decimal character code");
        // A code above 255 puts only its low byte into the ANSI reading; isWide makes Strings use
        // the UTF-16 reading instead.
        if (v > 255) t.isWide = true;
        t.text.push_back(char(uint8_t(v)));
        t.wide.push_back(char16_t(v));
      } else {
        break;
      }
    }
  }

  // Keywords and Boolean names match without regard to letter case.
  bool IsSymbol(std::string_view word) const { return tok_.kind == Tok::Symbol && EqualsNoCase(tok_.text, word); }
  bool IsChar(char c) const { return tok_.kind == Tok::Char && tok_.ch == c; }
  void ExpectChar(char c, const char* where) {
    if (!IsChar(c)) Fail(tok_, std::string("expected \"") + c + "\" " + where + ", found " + Describe(tok_));
    Next();
  }
  std::string ExpectName(const char* what) {
    if (tok_.kind != Tok::Symbol) Fail(tok_, std::string("expected ") + what + ", found " + Describe(tok_));
    if (tok_.text.size() > 255) Fail(tok_, std::string(what) + " is longer than 255 characters");
    std::string name = tok_.text;
    Next();
    return name;
  }
  // Refuses once depth reaches kFormMaxDepth; objects, lists and collections each add one level.
  void Deeper(int depth) const {
    if (depth >= kFormMaxDepth) Fail(tok_, "nested deeper than " + std::to_string(kFormMaxDepth) + " levels");
  }

  // ---- grammar --------------------------------------------------------------------------
  FormObject Object(int depth) {
    Deeper(depth);
    FormObject o;
    size_t index = 0;
    // objects and properties grow side by side. index keeps this object's slot, because its
    // children push their own entries before the parser returns here.
    if (positions_) {
      index = positions_->objects.size();
      positions_->objects.push_back({tok_.line, tok_.column});
      positions_->properties.emplace_back();
    }
    if (IsSymbol("object")) {
      o.flags = 0;
    } else if (IsSymbol("inherited")) {
      o.flags = kFormInherited;
    } else if (IsSymbol("inline")) {
      o.flags = kFormInline;
    } else {
      Fail(tok_, "expected \"object\", \"inherited\" or \"inline\", found " + Describe(tok_));
    }
    Next();
    std::string first = ExpectName("an object name or class name");
    // "Name: Class" gives both names; a single name is the class, and the object stays unnamed.
    if (IsChar(':')) {
      Next();
      o.name = first;
      o.className = ExpectName("a class name");
    } else {
      o.className = first;
    }
    if (IsChar('[')) {
      Next();
      if (tok_.kind != Tok::Integer) Fail(tok_, "expected the child position, found " + Describe(tok_));
      o.childPos = FormValue::Integer(tok_.integer);
      // Integer picks Int64 only outside 32 bits, so this refuses the positions the binary form
      // cannot carry.
      if (o.childPos.type == FormValueType::Int64) Fail(tok_, "the child position does not fit in 32 bits");
      o.flags |= kFormChildPos;
      Next();
      ExpectChar(']', "after the child position");
    }
    // Properties end at the first nested object keyword or "end". A property after a child then
    // fails in Object as a missing keyword.
    while (!IsSymbol("end") && !IsSymbol("object") && !IsSymbol("inherited") && !IsSymbol("inline")) {
      if (positions_) positions_->properties[index].push_back({tok_.line, tok_.column});
      o.properties.push_back(Property(depth));
    }
    while (!IsSymbol("end")) {
      if (tok_.kind == Tok::End) Fail(tok_, "the object \"" + o.name + "\" has no \"end\"");
      o.children.push_back(Object(depth + 1));
    }
    Next();
    return o;
  }

  // Dotted parts are joined before the 255-character check, which covers the whole name. The value
  // sits one level deeper than the object.
  FormProperty Property(int depth) {
    FormProperty p;
    if (tok_.kind == Tok::End) Fail(tok_, "an object has no \"end\"");
    Token start = tok_;
    p.name = ExpectNameRaw("a property name");
    while (IsChar('.')) {
      Next();
      p.name += "." + ExpectNameRaw("a property name after \".\"");
    }
    if (p.name.size() > 255) Fail(start, "the property name is longer than 255 characters");
    ExpectChar('=', "after the property name");
    p.value = Value(depth + 1);
    return p;
  }
  // Unlike ExpectName, no length check, since the caller checks the joined name.
  std::string ExpectNameRaw(const char* what) {
    if (tok_.kind != Tok::Symbol) Fail(tok_, std::string("expected ") + what + ", found " + Describe(tok_));
    std::string name = tok_.text;
    Next();
    return name;
  }

  FormValue Value(int depth) {
    FormValue v;
    Token t = tok_;
    switch (t.kind) {
      case Tok::Integer:
        Next();
        return FormValue::Integer(t.integer);
      case Tok::Float:
        Next();
        return Real(t);
      case Tok::String:
        return Strings();
      case Tok::Symbol: {
        Next();
        // True, False and nil are taken in any letter case before an identifier is built.
        if (EqualsNoCase(t.text, "True")) return FormValue::Boolean(true);
        if (EqualsNoCase(t.text, "False")) return FormValue::Boolean(false);
        if (EqualsNoCase(t.text, "nil")) {
          v.type = FormValueType::Nil;
          return v;
        }
        std::string id = t.text;
        while (IsChar('.')) {
          Next();
          id += "." + ExpectNameRaw("an identifier after \".\"");
        }
        if (id.size() > 255) Fail(t, "the identifier is longer than 255 characters");
        return FormValue::Identifier(id);
      }
      case Tok::End:
        Fail(t, "expected a value, found the end of the text");
      case Tok::Char:
        break;
    }
    switch (t.ch) {
      case '[':
        Next();
        v.type = FormValueType::Set;
        while (!IsChar(']')) {
          // "[]" gives an empty set; a comma is needed only between identifiers, so a trailing
          // comma fails.
          if (!v.set.empty()) ExpectChar(',', "between the identifiers of a set");
          if (tok_.kind != Tok::Symbol) Fail(tok_, "expected an identifier in a set, found " + Describe(tok_));
          v.set.push_back(ExpectName("an identifier"));
        }
        Next();
        return v;
      case '(':
        // List and collection values count toward the depth limit, on top of the level Property
        // already added.
        Deeper(depth + 1);
        Next();
        v.type = FormValueType::List;
        while (!IsChar(')')) {
          if (tok_.kind == Tok::End) Fail(t, "the list has no \")\"");
          v.list.push_back(Value(depth + 1));
        }
        Next();
        return v;
      case '<':
        Deeper(depth + 1);
        Next();
        v.type = FormValueType::Collection;
        while (!IsChar('>')) {
          if (!IsSymbol("item")) Fail(tok_, "expected \"item\" or \">\" in a collection, found " + Describe(tok_));
          Next();
          FormCollectionItem item;
          if (IsChar('[')) {
            Next();
            if (tok_.kind != Tok::Integer) Fail(tok_, "expected the item's order, found " + Describe(tok_));
            item.hasOrder = true;
            item.order = FormValue::Integer(tok_.integer);
            if (item.order.type == FormValueType::Int64) Fail(tok_, "the item's order does not fit in 32 bits");
            Next();
            ExpectChar(']', "after the item's order");
          }
          while (!IsSymbol("end")) {
            if (tok_.kind == Tok::End) Fail(tok_, "a collection item has no \"end\"");
            // Passes the collection's own depth; Property adds one for each item value.
            item.properties.push_back(Property(depth));
          }
          Next();
          v.items.push_back(std::move(item));
        }
        Next();
        return v;
      case '{':
        v.type = FormValueType::Binary;
        // Reads the raw characters instead of tokens, since a hex run such as "0A1B" would
        // otherwise split into numbers and symbols.
        Binary(v.text);
        return v;
      default:
        Fail(t, "expected a value, found " + Describe(t));
    }
  }

  FormValue Real(const Token& t) {
    FormValue v;
    switch (t.floatType) {
      case 's':
        v.type = FormValueType::Single;
        // Refuses values beyond the largest float, then stores the value rounded to float
        // precision.
        if (std::fabs(t.real) > 3.4028234663852886e38L) Fail(t, "the number is too large for a 4-byte real");
        v.real = double(float(t.real));
        return v;
      case 'd':
        v.type = FormValueType::Date;
        v.real = double(t.real);
        return v;
      case 'c':
        v.type = FormValueType::Currency;
        // Uses the digits as written, not the long double, so the ten-thousandths come out exact.
        if (!CurrencyUnits(t.digits, &v.integer)) Fail(t, "\"" + t.digits + "\" is not a currency value");
        return v;
      default:
        return FormValue::Real(t.real);
    }
  }

  // Joins String tokens linked by "+". A single wide part makes the whole value a WString;
  // otherwise Str picks String or LString by length.
  FormValue Strings() {
    std::string ansi;
    std::u16string wide;
    bool isWide = false;
    for (;;) {
      isWide = isWide || tok_.isWide;
      ansi += tok_.text;
      wide += tok_.wide;
      if (ansi.size() > 0x3FFFFFFF) Fail(tok_, "the string is too long");
      Next();
      if (!IsChar('+')) break;
      Next();
      if (tok_.kind != Tok::String) Fail(tok_, "expected a string after \"+\", found " + Describe(tok_));
    }
    if (!isWide) return FormValue::Str(ansi);
    FormValue v;
    v.type = FormValueType::WString;
    v.wide = std::move(wide);
    return v;
  }

  // From the current "{" token (already read) to its "}", reading the raw text.
  void Binary(std::string& out) {
    // high holds the first digit of a pair until its second digit arrives; a leftover digit at "}"
    // is refused.
    int high = -1;
    size_t b = pos_;
    (void)b;
    for (;;) {
      SkipBlanks();
      if (pos_ >= s_.size()) FailHere("binary data has no \"}\"");
      char c = s_[pos_];
      if (c == '}') {
        if (high >= 0) FailHere("binary data has an odd number of hexadecimal digits");
        ++pos_;
        break;
      }
      int d = HexDigit(c);
      if (d < 0) FailHere("binary data holds \"" + std::string(1, c) + "\", not a hexadecimal digit");
      ++pos_;
      if (high < 0) {
        high = d;
      } else {
        out.push_back(char(high * 16 + d));
        high = -1;
      }
    }
    // Reads the token after "}", so tok_ is again the look-ahead.
    Next();
  }

  // A view into the caller's text, which must outlive the parser; pos_ is the next unread byte and
  // lineStart_ the offset of the current line.
  std::string_view s_;
  size_t pos_ = 0, line_ = 1, lineStart_ = 0;
  Token tok_;
  FormTextPositions* positions_;
};

// ---- writer ---------------------------------------------------------------------------------
bool IsIdentifier(std::string_view s, bool dotted) {
  if (s.empty()) return false;
  bool start = true;
  for (char c : s) {
    if (start ? !IsIdentStart(c) : !(IsIdentChar(c) || (dotted && c == '.'))) return false;
    start = dotted && c == '.';
  }
  return !start;
}

class TextWriter {
 public:
  std::string out;

  void Object(const FormObject& o, int indent) {
    Indent(indent);
    // Inherited wins when both Inherited and Inline are set, since the notation has one keyword
    // per object.
    out += (o.flags & kFormInherited) ? "inherited " : (o.flags & kFormInline) ? "inline " : "object ";
    if (!o.name.empty()) out += Name(o.name, false) + ": ";
    out += Name(o.className, false);
    if (o.flags & kFormChildPos) out += " [" + std::to_string(o.childPos.integer) + "]";
    out += "\n";
    for (const FormProperty& p : o.properties) Property(p, indent + 1);
    for (const FormObject& c : o.children) Object(c, indent + 1);
    Indent(indent);
    out += "end\n";
  }

 private:
  void Indent(int n) { out.append(size_t(n) * 2, ' '); }
  static std::string Name(const std::string& s, bool dotted) {
    if (!IsIdentifier(s, dotted))
      throw FormStreamError(0, "\"" + s + "\" cannot be written as a name in the text form");
    return s;
  }
  void Property(const FormProperty& p, int indent) {
    Indent(indent);
    // The first part of a name cannot be one of these keywords, because the parser would read it
    // as the start of an object or as "end".
    std::string_view first = std::string_view(p.name).substr(0, p.name.find('.'));
    for (std::string_view keyword : {"object", "inherited", "inline", "end"})
      if (EqualsNoCase(first, keyword))
        throw FormStreamError(0, "the property name \"" + p.name + "\" cannot be written in the text form");
    out += Name(p.name, true) + " = ";
    Value(p.value, indent);
    out += "\n";
  }
  // Printable ASCII goes in quotes and other units as #codes, opening and closing quotes at each
  // switch; "a", tab, "b" gives 'a'#9'b'.
  void Units(const std::u16string& units) {
    if (units.empty()) {
      out += "''";
      return;
    }
    bool quoted = false;
    size_t lineLength = 0;
    for (size_t i = 0; i < units.size(); ++i) {
      char16_t u = units[i];
      bool plain = u >= 32 && u < 127;
      if (plain != quoted) {
        out += '\'';
        quoted = plain;
      }
      if (plain) {
        if (u == '\'') out += '\'';
        out += char(u);
      } else {
        out += "#" + std::to_string(unsigned(u));
      }
      // After 64 units, breaks the line with " +", which the parser joins back into one value.
      if (++lineLength >= 64 && i + 1 < units.size()) {
        if (quoted) out += '\'';
        quoted = false;
        out += " +\n    ";
        lineLength = 0;
      }
    }
    if (quoted) out += '\'';
  }
  // Each byte becomes its own unit, so bytes above 126 are written as #codes up to 255 and read
  // back as the same bytes.
  static std::u16string Bytes(std::string_view s) {
    std::u16string u;
    for (char c : s) u.push_back(char16_t(uint8_t(c)));
    return u;
  }
  static std::string Real(long double v) {
    if (!std::isfinite(v)) throw FormStreamError(0, "a real that is not a finite number cannot be written as text");
    char buf[64];
    // Takes the shortest precision, up to 21, whose text reads back as exactly v.
    for (int precision = 1; precision <= 21; ++precision) {
      std::snprintf(buf, sizeof buf, "%.*Lg", precision, v);
      if (std::strtold(buf, nullptr) == v) break;
    }
    std::string s = buf;
    // Adds ".0" so the parser reads a float and not an integer: 2 is written as "2.0".
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
  }
  void Value(const FormValue& v, int indent) {
    switch (v.type) {
      case FormValueType::Null:
        throw FormStreamError(0, "a null value cannot be written as text");
      case FormValueType::List:
        out += "(";
        for (const FormValue& e : v.list) {
          out += "\n";
          Indent(indent + 2);
          Value(e, indent + 2);
        }
        out += ")";
        break;
      case FormValueType::Int8:
      case FormValueType::Int16:
      case FormValueType::Int32:
      case FormValueType::Int64:
        out += std::to_string(v.integer);
        break;
      case FormValueType::Extended:
        out += Real(ExtendedToReal(v.extended));
        // The reader rebuilds the ten bytes from the printed number, so bytes that do not come
        // back from ExtendedFromReal unchanged are refused.
        if (ExtendedFromReal(ExtendedToReal(v.extended)) != v.extended)
          throw FormStreamError(0, "an extended real that is not a number cannot be written as text");
        break;
      case FormValueType::Single:
        out += Real(v.real) + "s";
        break;
      case FormValueType::Date:
        out += Real(v.real) + "d";
        break;
      case FormValueType::Currency: {
        // The magnitude is computed as -(v + 1) + 1 in unsigned, so the smallest int64_t does not
        // overflow.
        std::string digits = std::to_string(v.integer < 0 ? -(v.integer + 1) + 1ull : uint64_t(v.integer));
        // Pads to at least five digits to keep an integer digit: -25000 gives "-2.5000c" and 5
        // gives "0.0005c".
        if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
        out += (v.integer < 0 ? "-" : "") + digits.substr(0, digits.size() - 4) + "." +
               digits.substr(digits.size() - 4) + "c";
        break;
      }
      case FormValueType::String:
      case FormValueType::LString:
        Units(Bytes(v.text));
        break;
      case FormValueType::Utf8String:
        Units(Utf8ToUtf16(v.text));
        break;
      case FormValueType::WString:
        Units(v.wide);
        break;
      case FormValueType::Ident:
        out += Name(v.text, true);
        break;
      case FormValueType::False:
        out += "False";
        break;
      case FormValueType::True:
        out += "True";
        break;
      case FormValueType::Nil:
        out += "nil";
        break;
      case FormValueType::Binary: {
        static const char* hex = "0123456789ABCDEF";
        out += "{";
        for (size_t i = 0; i < v.text.size(); ++i) {
          // Starts a new indented line every 32 bytes.
          if (i % 32 == 0) {
            out += "\n";
            Indent(indent + 2);
          }
          out += hex[uint8_t(v.text[i]) >> 4];
          out += hex[uint8_t(v.text[i]) & 15];
        }
        out += "}";
        break;
      }
      case FormValueType::Set:
        out += "[";
        for (size_t i = 0; i < v.set.size(); ++i) out += (i ? ", " : "") + Name(v.set[i], false);
        out += "]";
        break;
      case FormValueType::Collection:
        out += "<";
        for (const FormCollectionItem& item : v.items) {
          out += "\n";
          Indent(indent + 1);
          out += "item";
          if (item.hasOrder) out += " [" + std::to_string(item.order.integer) + "]";
          out += "\n";
          for (const FormProperty& p : item.properties) Property(p, indent + 2);
          Indent(indent + 1);
          out += "end";
        }
        out += ">";
        break;
    }
  }
};

}  // namespace

// what() reads "line:column: message", while the parts stay separately available.
FormTextError::FormTextError(size_t line, size_t column, const std::string& message)
    : std::runtime_error(std::to_string(line) + ":" + std::to_string(column) + ": " + message),
      line_(line),
      column_(column),
      message_(message) {}

FormObject ReadFormText(std::string_view text, FormTextPositions* positions) {
  // Clears positions left over from an earlier read before the parser appends.
  if (positions) *positions = {};
  return Parser(text, positions).Root();
}
FormObject ReadFormText(std::string_view text) { return ReadFormText(text, nullptr); }

std::string WriteFormText(const FormObject& root) {
  TextWriter w;
  w.Object(root, 0);
  return std::move(w.out);
}

}  // namespace vornik
