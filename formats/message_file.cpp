/*
 * Writes and reads the engine message file. SerializeMessageFile writes the default block, then
 * each language name line followed by its block, every block exactly kEngineTextCount lines long.
 * SelectMessageBlock reads the blocks back in that order.
 */
#include "formats/message_file.h"

#include "formats/text_lines.h"

namespace vornik {

std::string SerializeMessageFile(const MessageFile& file) {
  std::string out;
  auto block = [&](const TextList& texts) {
    for (size_t i = 0; i < kEngineTextCount; ++i) {
      // Missing texts are written as empty lines and extra ones are dropped. This keeps every
      // block at exactly 126 lines, so each language name lands where the reader expects it.
      out += i < texts.size() ? texts[i] : std::string();
      out += "\r\n";
    }
  };
  block(file.defaults);
  for (const auto& e : file.entries) {
    out += e.first;
    out += "\r\n";
    block(e.second);
  }
  return out;
}

TextList SelectMessageBlock(std::string_view fileText, std::string_view userLanguage) {
  LineReader r(fileText);
  auto readBlock = [&] {
    TextList texts(kEngineTextCount);
    // The list is already sized to 126, so a block cut short by the end of the text keeps its
    // remaining texts empty.
    for (size_t i = 0; i < kEngineTextCount && !r.AtEnd(); ++i) texts[i] = r.Next();
    return texts;
  };
  TextList first = readBlock();
  while (!r.AtEnd()) {
    std::string name = r.Next();
    // The whole block is read even when the name does not match, so the next read lands on the
    // next name line.
    TextList texts = readBlock();
    if (EqualsNoCase(name, userLanguage)) return texts;
  }
  // no entry for the user's language: the file's first block, not whichever entry came last
  return first;
}

}  // namespace vornik
