/*
 * Answers questions about statements from the payload's parallel lists. The constructor finds each
 * statement's key in the parameter pool once, so GetParameter only has to add an offset. Field
 * hides lists that are shorter than the names list. The free functions expand #NAME# build
 * settings with guards against loops, and build and search the label table.
 */
#include "engine/script/compiled_script.h"

#include <unordered_set>

#include "engine/script/script_error.h"

namespace vornik {

CompiledScript::CompiledScript(const Payload& lists)
    : lists_(lists), count_(static_cast<int32_t>(lists.names.size())) {
  // Each key is looked up once here instead of on every parameter read. An empty key skips the
  // lookup and stores -1, and GetParameter answers -1 with an empty text.
  keyLine_.resize(size_t(count_));
  for (int32_t i = 0; i < count_; ++i) {
    const std::string& key = Key(i);
    keyLine_[size_t(i)] = key.empty() ? -1 : lists_.pool.IndexOf(key);
  }
}

const std::string& CompiledScript::Field(const HashedList& list, int32_t i) {
  // A static is used so a reference can still be returned for indexes outside the list.
  static const std::string empty;
  return (i >= 0 && size_t(i) < list.size()) ? list[size_t(i)] : empty;
}

ScriptStatement CompiledScript::Statement(int32_t i) const {
  return ScriptStatement{i, Name(i), Flag(i), Key(i), Field(lists_.sourceLocations, i),
                         Field(lists_.mediaLocations, i)};
}

std::string CompiledScript::GetParameter(int32_t i, int n) const {
  if (i < 0 || i >= count_ || n < 0) return std::string();
  long at = keyLine_[size_t(i)];
  if (at < 0) return std::string();
  size_t line = size_t(at) + size_t(n);
  if (line >= lists_.pool.size())
    throw ScriptError("List index out of bounds (" + std::to_string(line) + ")");
  return lists_.pool[line];
}

std::string CompiledScript::SourceFile(int32_t i) const {
  const std::string& s = Field(lists_.sourceLocations, i);
  size_t star = s.find('*');
  if (star == std::string::npos) return std::string();
  // Example: "C:\src\main.xyz*41" gives file name "main.xyz" and extension ".xyz", so the result
  // is "main". Only the last extension is removed, so "a.b.c" gives "a.b".
  std::string name = ExtractFileName(s.substr(0, star));
  std::string ext = ExtractFileExt(name);
  return name.substr(0, name.size() - ext.size());
}

int32_t CompiledScript::SourceLine(int32_t i) const {
  const std::string& s = Field(lists_.sourceLocations, i);
  size_t star = s.find('*');
  if (star == std::string::npos) return 0;
  // The text after the star is parsed as the line; text that is not a number, such as "x", gives
  // 0.
  return ToInt32Def(std::string_view(s).substr(star + 1), 0);
}

std::string GetBuildSetting(const TextList& settings, std::string_view text) {
  auto once = [&](const std::string& in) {
    std::string r = in;
    // Settings are applied in list order within one pass, so a later setting can replace a token
    // that an earlier one put in.
    for (size_t k = 0; k + 1 < settings.size(); k += 2)
      r = ReplaceAll(r, "#" + settings[k] + "#", settings[k + 1], true);
    return r;
  };
  std::string input(text);
  std::string result = once(input);
  // Settings that refer to each other in a circle, or that grow without end, would repeat
  // forever: stop at a result seen before, after 64 rounds, or beyond 1 MiB.
  std::unordered_set<std::string> seen{input};
  for (int round = 0; round < 64 && result.find('#') != std::string::npos && result != input &&
                      result.size() < (1u << 20) && seen.insert(result).second;
       ++round) {
    // Example: "#LOCMODE#" becomes "#OTHER#" in the first pass and "VARSONLY" in the next, where
    // the loop stops because no '#' remains.
    input = result;
    result = once(input);
  }
  return result;
}

TextList BuildLabelTable(const CompiledScript& script) {
  TextList table;
  for (int32_t i = 0; i < script.Count(); ++i) {
    if (script.Name(i) != "Label") continue;
    // The flag is not checked, so commented-out labels are listed too. The index is stored as
    // decimal text.
    table.push_back(ToUpperAZ(script.GetParameter(i, 1)));
    table.push_back(std::to_string(i));
  }
  return table;
}

int32_t FindLabel(const TextList& table, std::string_view label) {
  // only the label entries are compared, so that a label spelt like an index cannot match
  // an index entry
  std::string upper = ToUpperAZ(label);
  for (size_t k = 0; k + 1 < table.size(); k += 2)
    if (EqualsNoCase(table[k], upper)) return ToInt32Def(table[k + 1], -1);
  return -1;
}

}  // namespace vornik
