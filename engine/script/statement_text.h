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
// CR LF to the marker "$NEWLINE$" and back (the marker in any letter case).
std::string EncodeNewlines(std::string_view text);
std::string DecodeNewlines(std::string_view text);
// The name of a "plain or wrapped" variable-name parameter: $NAME$ names NAME.
std::string PlainOrWrappedName(const std::string& text);

// Parameter n of statement i: raw, translated (translatable text number `index`), expanded.
std::string RawParameter(const CompiledScript& script, int32_t i, int n);
std::string TranslatedParameter(const CompiledScript& script, int32_t i, int n, int index);
std::string ExpandedParameter(const CompiledScript& script, int32_t i, int n);
bool BoolParameter(const CompiledScript& script, int32_t i, int n);

// The origin label of a statement's results: its name followed by " Action".
std::string ActionOrigin(const CompiledScript& script, int32_t i);
// Defines the variable (upper-cased name, empty value) when it does not exist yet.
void DefineFirst(const std::string& name, const std::string& origin);

// The names whose values are saved into the engine cache when the script ends.
TextList& PersistentVariables();

}  // namespace vornik
