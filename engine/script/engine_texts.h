// The engine's own localisable texts (126 lines with built-in English defaults), the
// language table, and the caption of the engine's message boxes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vornik {

// Text n (1 to 126) as currently loaded.
const std::string& EngineText(int line);
// Restores the built-in defaults.
void ResetEngineTexts();
// Replaces the texts with those of a message file for the user's language (the user's
// locale, current language). A missing file leaves the texts unchanged.
void LoadEngineTexts(const std::string& path);
// The same for a message file already in memory and a given language name.
void LoadEngineTextsFrom(std::string_view fileText, std::string_view userLanguage);

// Lines of the texts other units name.
enum EngineTextLine : int {
  kTextSetupResourceNotFound = 2,
  kTextDecompressionFailure = 3,
  kTextRuntimeErrorInInstall = 5,
  kTextRuntimeErrorInScript = 20,
  kTextWizardTitle = 23,
  kTextPreparingWizard = 24,
  kTextOk = 38,
  kTextCancel = 39,
  kTextSelectSetupLanguage = 89,
  kTextSelectLanguagePrompt = 90,
};

// The language table: LCID and language name, both ways.
std::string LanguageNameToLcid(std::string_view name);  // decimal text; "1033" when unknown
std::string LcidToLanguageName(int32_t lcid);           // "English" when unknown
// The language name of the user's locale (current language), as the message files name it.
std::string UserLanguageName();

// The caption of engine message boxes: TITLE and VESKLOGO as the interpreter last copied them.
std::string WizardCaption();

// Services of the locale, from the operating system (host files).
// The LCID of the user's (else the system's) locale, its default (else current) language;
// 0 on failure.
int32_t SystemLanguageId(bool user, bool defaultLanguage);
// The system's English name of the language of an LCID; empty when unknown.
std::string LocaleEnglishLanguageName(int32_t lcid);

}  // namespace vornik
