/*
 * Maps a locale-like code to a language row and converts UTF-8 text into an ANSI code page.
 * FindLanguage normalises the asked code and each table code the same way, searches the extra rows
 * before the built-in ones, then retries with the language part alone; ReadLanguageTable produces
 * such extra rows from text. Utf8ToCodePage converts one character at a time through the
 * platform's converter, so it can report the offset of the first character that has no form.
 */
#include "builder/languages.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace vornik {

// A function-local static, built on first use and then shared by every caller.
const std::vector<LanguageInfo>& BuiltInLanguages() {
  // the engine's names, as its language table spells them
  static const std::vector<LanguageInfo> table = {
      {"ar", "Arabic", 1256},
      {"ca", "Catalan", 1252},
      {"zh_TW", "Chinese (Taiwan)", 950},
      {"zh_CN", "Chinese (PRC)", 936},
      {"zh", "Chinese (PRC)", 936},
      {"cs", "Czech", 1250},
      {"da", "Danish", 1252},
      {"de", "German", 1252},
      {"el", "Greek", 1253},
      {"en", "English", 1252},
      {"es", "Spanish", 1252},
      {"et", "Estonian", 1257},
      {"fi", "Finnish", 1252},
      {"fr", "French", 1252},
      {"he", "Hebrew", 1255},
      {"hu", "Hungarian", 1250},
      {"it", "Italian", 1252},
      {"ja", "Japanese", 932},
      {"ko", "Korean", 949},
      {"lt", "Lithuanian", 1257},
      {"lv", "Latvian", 1257},
      {"nl", "Dutch", 1252},
      {"nb", "Norwegian", 1252},
      {"no", "Norwegian", 1252},
      {"pl", "Polish", 1250},
      {"pt_BR", "Portugese (Brazil)", 1252},
      {"pt", "Portugese (Portugal)", 1252},
      {"ro", "Romanian", 1250},
      {"ru", "Russian", 1251},
      {"hr", "Croatian", 1250},
      {"sk", "Slovak", 1250},
      {"sv", "Swedish", 1252},
      {"th", "Thai", 874},
      {"tr", "Turkish", 1254},
      {"sl", "Slovenian", 1250},
      {"vi", "Vietnamese", 1258},
      {"eu", "Basque", 1252},
  };
  return table;
}

namespace {

// Cuts at '.' or '@', turns '-' into '_', then lower-cases the part before the first '_' and
// upper-cases the part after it: "DE-at.UTF-8" becomes "de_AT". With no '_', bar is npos and the
// whole code is lower-cased.
std::string Normalised(std::string_view code) {
  std::string c;
  for (char ch : code) {
    if (ch == '.' || ch == '@') break;
    c += ch == '-' ? '_' : ch;
  }
  // language lower case, region upper case
  size_t bar = c.find('_');
  for (size_t i = 0; i < c.size(); ++i) {
    if (i < bar && c[i] >= 'A' && c[i] <= 'Z') c[i] = char(c[i] - 'A' + 'a');
    if (bar != std::string::npos && i > bar && c[i] >= 'a' && c[i] <= 'z') c[i] = char(c[i] - 'a' + 'A');
  }
  return c;
}

const LanguageInfo* Find(const std::string& code, const std::vector<LanguageInfo>& extra) {
  // Extra rows are searched first, so a row in languages.txt overrides a built-in row of the same
  // code; table codes are normalised too, so an extra row spelled "pt-br" still matches "pt_BR".
  for (const auto* list : {&extra, &BuiltInLanguages()})
    for (const LanguageInfo& l : *list)
      if (Normalised(l.code) == code) return &l;
  return nullptr;
}

}  // namespace

std::optional<LanguageInfo> FindLanguage(std::string_view code, const std::vector<LanguageInfo>& extra) {
  std::string c = Normalised(code);
  if (c.empty()) return std::nullopt;
  if (const LanguageInfo* l = Find(c, extra)) return *l;
  // A code whose region has no row falls back to its language: "de_AT" finds "de", while "zh_TW"
  // has its own row and is found exactly.
  size_t bar = c.find('_');
  if (bar != std::string::npos)
    if (const LanguageInfo* l = Find(c.substr(0, bar), extra)) return *l;
  return std::nullopt;
}

std::vector<LanguageInfo> ReadLanguageTable(std::string_view text, size_t* badLine) {
  std::vector<LanguageInfo> rows;
  *badLine = 0;
  size_t line = 0, from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    std::string l(text.substr(from, end - from));
    from = end + 1;
    ++line;
    if (!l.empty() && l.back() == '\r') l.pop_back();
    // Blank lines and lines whose first non-blank character is '#' are skipped but still counted.
    // The next steps split three fields on spaces or tabs: the code, the code page, and the rest
    // of the line, inner blanks kept, as the name; a line with fewer fields is bad.
    size_t b = l.find_first_not_of(" \t");
    if (b == std::string::npos || l[b] == '#') continue;
    size_t e1 = l.find_first_of(" \t", b);
    size_t b2 = e1 == std::string::npos ? e1 : l.find_first_not_of(" \t", e1);
    size_t e2 = b2 == std::string::npos ? b2 : l.find_first_of(" \t", b2);
    size_t b3 = e2 == std::string::npos ? e2 : l.find_first_not_of(" \t", e2);
    if (b3 == std::string::npos) {
      *badLine = line;
      return {};
    }
    LanguageInfo info;
    info.code = l.substr(b, e1 - b);
    char* stop = nullptr;
    const std::string page = l.substr(b2, e2 - b2);
    info.codePage = int(std::strtol(page.c_str(), &stop, 10));
    info.name = l.substr(b3, l.find_last_not_of(" \t") + 1 - b3);
    // strtol must consume the whole field and give a positive number: "1250" passes, "12x" stops
    // at x and "0" is refused. Any bad line empties the whole result.
    if (!stop || *stop || info.codePage <= 0) {
      *badLine = line;
      return {};
    }
    rows.push_back(info);
  }
  return rows;
}

bool Utf8ToCodePage(std::string_view utf8, int codePage, std::string& out, size_t* badOffset) {
  out.clear();
  *badOffset = 0;
  // character by character, so that the one that does not fit can be named
  size_t i = 0;
#ifndef _WIN32
  // iconv names code pages as CP and the number, so 1252 becomes "CP1252"; a name it does not know
  // makes the whole conversion fail with badOffset 0.
  iconv_t cd = iconv_open(("CP" + std::to_string(codePage)).c_str(), "UTF-8");
  if (cd == iconv_t(-1)) return false;
#endif
  while (i < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // The length of a UTF-8 sequence from its lead byte: 2 for 110xxxxx, 3 for 1110xxxx, 4 for
    // 11110xxx; any other byte is taken alone, and a sequence cut off by the end of the text is
    // shortened to what remains.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (c < 0x80) {
      out += char(c);
      ++i;
      continue;
    }
    if (i + n > utf8.size()) n = utf8.size() - i;
    std::string one(utf8.substr(i, n));
    bool ok = false;
#ifdef _WIN32
    wchar_t wide[4] = {};
    int w = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, one.data(), int(one.size()), wide, 4);
    char bytes[16] = {};
    BOOL usedDefault = FALSE;
    // WC_NO_BEST_FIT_CHARS and the usedDefault flag make a character without an exact form fail
    // instead of being replaced.
    int m = w > 0 ? WideCharToMultiByte(UINT(codePage), WC_NO_BEST_FIT_CHARS, wide, w, bytes, sizeof bytes, nullptr,
                                        &usedDefault)
                  : 0;
    if (m > 0 && !usedDefault) {
      out.append(bytes, size_t(m));
      ok = true;
    }
#else
    char bytes[16];
    char* in = one.data();
    size_t inLeft = one.size();
    char* to = bytes;
    size_t toLeft = sizeof bytes;
    // Resets the converter's shift state before each character, since each one is converted on its
    // own.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in, &inLeft, &to, &toLeft) != size_t(-1) && inLeft == 0) {
      out.append(bytes, sizeof bytes - toLeft);
      ok = true;
    }
#endif
    if (!ok) {
#ifndef _WIN32
      iconv_close(cd);
#endif
      *badOffset = i;
      return false;
    }
    i += n;
  }
#ifndef _WIN32
  iconv_close(cd);
#endif
  return true;
}

}  // namespace vornik
