// A setup's translations: the texts of the script and its dialogs that a translator
// translates, the template of them (a .pot file), and the engine's translation files built
// from translators' PO files: the matrix (<title>.mtx), translations.Map,
// translations.Original and one translations.<Language> per language, line-parallel, each
// language in its own ANSI code page.
//
// A PO entry names its text by message context: "Welcome.Label1" (dialog and control), or
// the statement's name and the parameter's number ("MessageBox:2"), or "Localization
// Variable:NAME"; the msgid is the source text. An edited source text is a new entry. A
// translation's line breaks travel as $NEWLINE$.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "builder/languages.h"
#include "builder/source.h"
#include "formats/payload.h"

namespace vornik {

struct TranslatableText {
  std::string owner;       // translations.Map: the dialog file (Welcome.dfm) or the statement's name
  std::string key;         // the matrix line: the control, the statement's key (then key + ":2" ...)
  std::string context;     // the PO message context
  std::string source;      // UTF-8
  std::string sourceAnsi;  // as the setup carries it (Windows-1252)
  SourcePos pos;           // where it is written
  bool extract = true;     // offered to translators (a line kept for numbering only is not)
};

// A text dialog the setup carries: its file name in the support archive (Welcome.dfm), its
// text notation (UTF-8) and the name messages give the file.
struct DialogSource {
  std::string file, text, shown;
};

// Every translatable text: the statements' translatable parameters in script order, then the
// dialogs' captions and texts.
// `readFrom` gives the files as they were read (the names the payload carries -> the paths).
std::vector<TranslatableText> CollectTranslatableTexts(const Payload& payload, const std::vector<DialogSource>& dialogs,
                                                       const std::map<std::string, std::string>& readFrom = {});

// The template: one entry per context and text, with every place it is written as references.
std::string TranslationTemplate(const std::vector<TranslatableText>& texts, const std::string& project);

struct PoSource {
  std::string path;  // as messages show it
  std::string bytes;
};

struct BuiltTranslations {
  std::map<std::string, std::string> files;  // support-archive name -> content
  std::vector<std::string> languages;        // the engine's names, in file order
  std::vector<BuildError> messages;          // errors and warnings (marked) with file:line
};

// The translation files of a setup from its PO files (`title`: the product title as the
// payload carries it). Texts a file leaves untranslated, or marks fuzzy, keep their source
// text and give a warning; errors leave `files` empty.
BuiltTranslations BuildTranslations(const std::vector<TranslatableText>& texts, const std::string& title,
                                    const std::vector<PoSource>& poFiles, const std::vector<LanguageInfo>& extra = {},
                                    const std::vector<PoSource>& defaults = {});

// The default wizard's translations (dialogs/translations/*.po, compiled into zelbuild): the
// default pages' texts and the engine's own texts ("Engine:N", N the text's line) for a
// language. A setup translated into that language takes from them what its own file lacks.
struct DefaultTranslation {
  std::string_view name, text;  // the file's name without ".po", its content
};
const std::vector<DefaultTranslation>& DefaultTranslations();

// The message file zelbuild appends to zel.lib for a translated setup: the engine's English
// texts first, then each language's engine texts from its "shared.translations.<language>"
// file, so that the questions asked before the language is chosen (the language dialog) are in
// the user's language. Empty when no language has engine texts.
std::string StartupEngineTexts(const std::map<std::string, std::string>& files,
                               const std::vector<std::string>& languages);

struct TranslationRun {
  std::vector<TranslatableText> texts;
  std::map<std::string, std::string> files;  // nothing when there is an error among the messages
  std::vector<std::string> languages;
  std::vector<BuildError> messages;
};

// The whole step for zelbuild: the texts of the payload and of the dialogs among the support
// files (their text notation read from the support folder, or the default wizard's), and the
// translation files built from the PO files of `poFolders` (with a languages.txt there).
TranslationRun TranslateSetup(const Payload& payload, const std::map<std::string, std::string>& supportFiles,
                              const std::string& supportFolder, const std::vector<std::string>& poFolders,
                              const std::map<std::string, std::string>& readFrom = {});

}  // namespace vornik
