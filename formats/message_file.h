// The engine message file ("lang.loc" appended to the archive library, and the
// "shared.translations.<language>" files of a setup): ANSI text in CR LF lines. A first block
// of 126 lines (the file's own default language), then any number of entries: a language
// name line followed by a block of 126 lines.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/text.h"

namespace vornik {

inline constexpr size_t kEngineTextCount = 126;

struct MessageFile {
  TextList defaults;                                     // 126 texts
  std::vector<std::pair<std::string, TextList>> entries;  // language name, 126 texts
};

std::string SerializeMessageFile(const MessageFile& file);  // blocks padded or cut to 126

// The texts a user of `userLanguage` gets: the first entry whose name equals it (letter case
// ignored), else the first block. A block that ends early leaves its remaining texts empty.
TextList SelectMessageBlock(std::string_view fileText, std::string_view userLanguage);

}  // namespace vornik
