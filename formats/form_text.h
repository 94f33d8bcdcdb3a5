// The text notation of dialog forms, as authors write them and the builder compiles them:
//
//   object Welcome: TPoolTemplate          (also "inherited" and "inline"; "Name: TClass [3]")
//     Caption = 'Welcome to $TITLE$'#13#10'Setup' + ' wizard'
//     Font.Name = 'Tahoma'                  nested properties are dotted
//     Anchors = [akLeft, akTop]             sets
//     Lines.Strings = ( 'a' 'b' )           lists
//     Items = < item Caption = 'x' end >    collections (an item may carry an order: "item [2]")
//     Picture.Data = { 0A0B }               binary data
//     Left = 8  Top = -3  Scale = 1.5  Price = 2.5c  When = 0.5d  Ratio = 1.25s
//     Flag = True  Glyph = nil  Style = bsSingle
//     object Label1: TLabel ... end         child objects
//   end
//
// Strings are single-quoted with '' for a quote, joined without blanks to #nn character codes
// ('a'#13#10'b'; a code above 255 makes the string UTF-16, its quoted characters then taken
// from Windows-1252 and its codes as UTF-16 units), and continued with "+" across
// lines; a string longer than 255 characters is stored as a long string. Integers are decimal
// or hexadecimal ($FF); reals take a suffix s (4-byte), c (currency) or d (date), none for the
// 10-byte form. The file is ANSI text. There are no comments. Every error names its line and
// column (1-based).
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "formats/form_stream.h"

namespace vornik {

class FormTextError : public std::runtime_error {
 public:
  FormTextError(size_t line, size_t column, const std::string& message);
  size_t Line() const { return line_; }
  size_t Column() const { return column_; }
  const std::string& Message() const { return message_; }  // without the position

 private:
  size_t line_, column_;
  std::string message_;
};

// Reads one object (and nothing but blanks after it). Throws FormTextError ("line:column:
// message" as what()).
FormObject ReadFormText(std::string_view text);

// Where each object and property of a read form stood, for checks that report positions.
struct FormTextPosition {
  size_t line = 0, column = 0;
};
struct FormTextPositions {
  // In FlattenFormObjects order: the position of each object's "object" keyword, and of each
  // of its properties (in the object's property order).
  std::vector<FormTextPosition> objects;
  std::vector<std::vector<FormTextPosition>> properties;
};
FormObject ReadFormText(std::string_view text, FormTextPositions* positions);

// Writes the text notation of an object (two blanks of indentation per level). UTF-8 strings
// are written as UTF-16 ones; a UTF-16 string whose units all lie below 256 reads back as an
// ANSI string. Throws FormStreamError for what the notation cannot carry (a real that is not a
// number, a name that is not an identifier).
std::string WriteFormText(const FormObject& root);

}  // namespace vornik
