// Translation of statement texts into the chosen setup language.
#pragma once

#include <string>

namespace vornik {

// True while a language other than the setup's own is active.
bool TranslationActive();
// The translation of a statement's translatable text number `index` (the statement's key
// is parameter 0); the text itself when there is none.
std::string Translate(const std::string& text, const std::string& statementKey, int index);

}  // namespace vornik
