// Translation of statement and dialog texts into the chosen setup language. The translations
// travel in the support folder as line-parallel files: the matrix (<title>.mtx, the keys),
// "translations.Map" (the owners), "translations.Original" (the source texts) and one
// "translations.<language>" per language; "shared.translations.<language>" may carry the
// engine's own texts for that language.
#pragma once

#include <string>

namespace vornik {

// True while a language is active and its tables are loaded.
bool TranslationActive();
// The translation of a statement's translatable text number `index` (the statement's key
// is parameter 0); the text itself when there is none, or when the mode keeps it.
std::string Translate(const std::string& text, const std::string& statementKey, int index);
// The translation of a dialog control's text (dialog file name, control name, letter case
// ignored); empty when the translation table has none.
std::string TranslateDialogText(const std::string& dialog, const std::string& control);

// Loads the four tables of a language (and its engine texts when the setup carries them).
// Throws ScriptError when a file is missing.
void LoadTranslations(const std::string& language);
// Before a statement: loads the tables when LANGUAGE is set and differs from the language
// loaded last.
void RefreshTranslations();
// Forgets the tables (a new run).
void ResetTranslations();

// "Localization Variable".
void RegisterLocalisationStatements();

}  // namespace vornik
