// Translation of statement texts into the chosen setup language.
#pragma once

#include <string>

namespace vornik {

// True while a language other than the setup's own is active.
bool TranslationActive();
// The translation of a statement's translatable text number `index` (the statement's key
// is parameter 0); the text itself when there is none.
std::string Translate(const std::string& text, const std::string& statementKey, int index);
// The translation of a dialog control's text (dialog file name, control name, letter case
// ignored); empty when the translation table has none.
std::string TranslateDialogText(const std::string& dialog, const std::string& control);

}  // namespace vornik
