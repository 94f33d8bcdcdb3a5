#include "formats/payload.h"

#include <cstdio>

#include "formats/text_lines.h"

namespace vornik {

long HashedList::IndexOf(std::string_view text) const {
  if (!indexed_) BuildIndex();
  auto it = index_.find(std::string(text));
  return it == index_.end() ? -1 : static_cast<long>(it->second);
}

void HashedList::BuildIndex() const {
  index_.clear();
  index_.reserve(lines_.size());
  for (size_t i = 0; i < lines_.size(); ++i) index_.emplace(lines_[i], i);  // keeps the first
  indexed_ = true;
}

namespace {

TextList ReadList(LineReader& r) {
  // counted first: a list grown line by line would hold up to twice its lines' room, and a
  // section such as the file table grows with the setup's files
  LineReader ahead = r;
  size_t lines = 0;
  while (!ahead.AtEnd() && ahead.Next() != "$") ++lines;
  TextList list;
  list.reserve(lines);
  while (!r.AtEnd()) {
    std::string line = r.Next();
    if (line == "$") break;
    list.push_back(std::move(line));
  }
  return list;
}

template <typename T>
T ReadInteger(LineReader& r, int section) {
  std::string line = r.Next();
  if (line.empty() && r.AtEnd()) return 0;
  auto v = ParseInt64(line);
  if (!v || (sizeof(T) == 4 && (*v < INT32_MIN || *v > INT32_MAX)))
    throw PayloadError("'" + line.substr(0, 64) + "' is not a valid integer value (payload section " +
                       std::to_string(section) + ")");
  return static_cast<T>(*v);
}

void WriteList(std::string& out, const TextList& list, int section) {
  for (const auto& line : list) {
    if (line.find_first_of("\r\n") != std::string::npos)
      throw PayloadError("payload section " + std::to_string(section) + ": an entry holds a line break");
    if (line == "$")
      throw PayloadError("payload section " + std::to_string(section) + ": an entry is a lone \"$\"");
    out += line;
    out += "\r\n";
  }
  out += "$\r\n";
}

void WriteLine(std::string& out, const std::string& line, int section) {
  if (line.find_first_of("\r\n") != std::string::npos)
    throw PayloadError("payload section " + std::to_string(section) + ": the value holds a line break");
  out += line;
  out += "\r\n";
}

}  // namespace

Payload ParsePayload(std::string_view text) {
  Payload p;
  LineReader r(text);
  p.names = HashedList(ReadList(r));
  p.keys = HashedList(ReadList(r));
  TextList pool = ReadList(r);
  // "$WILD_DOLLAR$" first, then "$DOLLAR$": whole lines, letter case ignored
  for (auto& line : pool)
    if (EqualsNoCase(line, "$WILD_DOLLAR$")) line = "$";
  for (auto& line : pool)
    if (EqualsNoCase(line, "$DOLLAR$")) line = "$";
  p.pool = HashedList(std::move(pool));
  p.flags = HashedList(ReadList(r));
  p.productCode = r.Next();
  p.productTitle = r.Next();
  p.pluginStatements = ReadList(r);
  p.company = r.Next();
  p.contact = r.Next();
  p.helpLink = r.Next();
  p.updateInfoLink = r.Next();
  p.comments = r.Next();
  p.version = r.Next();
  p.webMedia = ReadList(r);
  p.mediaLocations = HashedList(ReadList(r));
  p.mediaMode = ReadInteger<int32_t>(r, 11);
  p.components = ReadList(r);
  p.revisionCode = r.Next();
  p.webMediaFileMap = HashedList(ReadList(r));
  p.languageChoice = r.Next() == "TRUE";
  p.defaultLanguage = r.Next();
  p.commandHeaders = HashedList(ReadList(r));
  p.buildSettings = HashedList(ReadList(r));
  p.archiveCodePage = ReadInteger<int32_t>(r, 19);
  p.sourceLocations = HashedList(ReadList(r));
  p.nativeProgressTotal = ReadInteger<int64_t>(r, 21);
  p.payloadFiles = HashedList(ReadList(r));
  return p;
}

std::string SerializePayload(const Payload& p) {
  std::string out;
  WriteList(out, p.names.Lines(), 1);
  WriteList(out, p.keys.Lines(), 2);
  TextList pool = p.pool.Lines();
  for (auto& line : pool) {
    if (EqualsNoCase(line, "$DOLLAR$") || EqualsNoCase(line, "$WILD_DOLLAR$"))
      throw PayloadError("payload section 3: the parameter \"" + line + "\" cannot be stored (it reads back as \"$\")");
    if (line == "$") line = "$DOLLAR$";
  }
  WriteList(out, pool, 3);
  WriteList(out, p.flags.Lines(), 4);
  WriteLine(out, p.productCode, 5);
  WriteLine(out, p.productTitle, 6);
  WriteList(out, p.pluginStatements, 7);
  for (const auto* s : {&p.company, &p.contact, &p.helpLink, &p.updateInfoLink, &p.comments, &p.version})
    WriteLine(out, *s, 8);
  WriteList(out, p.webMedia, 9);
  WriteList(out, p.mediaLocations.Lines(), 10);
  WriteLine(out, std::to_string(p.mediaMode), 11);
  WriteList(out, p.components, 12);
  WriteLine(out, p.revisionCode, 13);
  WriteList(out, p.webMediaFileMap.Lines(), 14);
  WriteLine(out, p.languageChoice ? "TRUE" : "FALSE", 15);
  WriteLine(out, p.defaultLanguage, 16);
  WriteList(out, p.commandHeaders.Lines(), 17);
  WriteList(out, p.buildSettings.Lines(), 18);
  WriteLine(out, std::to_string(p.archiveCodePage), 19);
  WriteList(out, p.sourceLocations.Lines(), 20);
  WriteLine(out, std::to_string(p.nativeProgressTotal), 21);
  WriteList(out, p.payloadFiles.Lines(), 22);
  return out;
}

Payload ReadGlobalLists(const std::string& path) {
  std::string bytes;
  if (!ReadFileBytes(path, bytes)) throw PayloadError("Cannot open file \"" + path + "\"");
  std::remove(path.c_str());
  return ParsePayload(bytes);
}

std::vector<DialogStatement> DisplayDialogStatements(const Payload& payload) {
  std::vector<DialogStatement> found;
  for (size_t i = 0; i < payload.names.size(); ++i) {
    bool commented = i < payload.flags.size() && payload.flags[i] == "C";
    if (payload.names[i] != "Display Dialog" || commented) continue;
    // a statement's parameters follow its key in the pool
    std::string key = i < payload.keys.size() ? payload.keys[i] : std::string();
    long at = key.empty() ? -1 : payload.pool.IndexOf(key);
    bool named = at >= 0 && size_t(at) + 1 < payload.pool.size();
    found.push_back({i, named ? payload.pool[size_t(at) + 1] : std::string()});
  }
  return found;
}

}  // namespace vornik
