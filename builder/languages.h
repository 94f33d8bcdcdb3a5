// The languages a setup can be translated into: the code a translator's file is named by (de,
// zh_CN; the file's "Language:" header wins), the engine's name of the language (the name the
// language dialog lists and LANGUAGE holds) and the ANSI code page its texts are written in.
// A "languages.txt" beside the translations adds or overrides rows (CODE NAME... CODEPAGE).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornik {

struct LanguageInfo {
  std::string code;  // "pl", "zh_CN"
  std::string name;  // "Polish", "Chinese (PRC)"
  int codePage = 0;  // 1250
};

const std::vector<LanguageInfo>& BuiltInLanguages();

// The row of a code: "de_DE", "de-DE" and "de_DE.UTF-8" find "de" when no row names the
// region. `extra` rows come first.
std::optional<LanguageInfo> FindLanguage(std::string_view code, const std::vector<LanguageInfo>& extra = {});

// Reads a languages.txt: "code code-page name" on a line, "#" comments. Returns the 1-based
// line of the first bad line in `badLine` (0: none).
std::vector<LanguageInfo> ReadLanguageTable(std::string_view text, size_t* badLine);

// UTF-8 text in an ANSI code page. False when a character has no place in it (`badOffset`:
// the byte offset of that character in the UTF-8 text) or the code page is unknown here.
bool Utf8ToCodePage(std::string_view utf8, int codePage, std::string& out, size_t* badOffset);

}  // namespace vornik
