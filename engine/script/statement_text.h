// Text conventions shared by every statement unit: expanded parameters, path texts,
// line-break markers, variable-name forms and result variables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/text.h"

namespace vornik {

class CompiledScript;

// ExpandVariables, then every pair of backslashes (left to right, no overlap) becomes one;
// a leading "\\" of a network path survives.
std::string ExpandPathText(std::string_view text);
// The collapsing alone: every pair of backslashes becomes one, a leading "\\" survives.
std::string CollapseBackslashes(std::string_view text);
// CR LF to the marker "$NEWLINE$" and back (the marker in any letter case).
std::string EncodeNewlines(std::string_view text);
std::string DecodeNewlines(std::string_view text);
// The name of a "plain or wrapped" variable-name parameter: $NAME$ names NAME.
std::string PlainOrWrappedName(const std::string& text);

// Upper and lower case by the active code page's case rules (letters beyond A to Z too).
std::string AnsiUpperCase(std::string_view text);
std::string AnsiLowerCase(std::string_view text);
// `find` replaced by `replacement` in one left-to-right pass (replaced text is not searched
// again): the first occurrence, or all; with ignoreCase letters compare by AnsiUpperCase.
// An empty `find` replaces nothing.
std::string ReplaceText(std::string_view text, std::string_view find, std::string_view replacement,
                        bool ignoreCase, bool all);
// A text read as a 32-bit integer where the statement fails on anything else: a ScriptError
// "'<text>' is not a valid integer value".
int32_t IntegerOrError(std::string_view text);

// Parameter n of statement i: raw, translated (translatable text number `index`), expanded.
std::string RawParameter(const CompiledScript& script, int32_t i, int n);
std::string TranslatedParameter(const CompiledScript& script, int32_t i, int n, int index);
std::string ExpandedParameter(const CompiledScript& script, int32_t i, int n);
bool BoolParameter(const CompiledScript& script, int32_t i, int n);

// The origin label of a statement's results: its name followed by " Action".
std::string ActionOrigin(const CompiledScript& script, int32_t i);
// Defines the variable (upper-cased name, empty value) when it does not exist yet.
void DefineFirst(const std::string& name, const std::string& origin);
// A statement "defines" its result with DefineVariable under the upper-cased name (and
// "assigns" it with AssignVariable under the name as given).
void DefineResult(const std::string& name, const std::string& value, const std::string& origin);

// Lists of ";"-separated elements, such as PATH. Elements compare with letter case ignored
// (AnsiUpperCase); empty elements count for nothing.
// True when `value` has elements and every one of them is already an element of `list`.
bool ListHoldsElements(std::string_view list, std::string_view value);
// Takes one occurrence of each element of `value` out of `list` (the last one when
// `fromEnd`, else the first), with the separator that joined it; false, and `list` as it
// was, when one of them is not there.
bool RemoveListElements(std::string& list, std::string_view value, bool fromEnd);

// The names whose values are saved into the engine cache when the script ends.
TextList& PersistentVariables();

// The random generator of "Mathematics", alive for the whole run: multiplier M, increment C
// and state S, all 0 at start.
struct RandomStateValues {
  int32_t m = 0, c = 0, s = 0;
};
RandomStateValues& RandomState();

}  // namespace vornik
