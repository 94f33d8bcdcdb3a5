// The compiled script: parallel lists indexed by statement (names, keys, flags, source
// locations, media locations) and the parameter pool holding every statement's parameter
// block (its key line, then parameters 1, 2, 3 ...).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/payload.h"

namespace vornik {

struct ScriptStatement {
  int32_t index = 0;
  std::string name;
  std::string flag;  // "C": commented out
  std::string key;
  std::string source;         // file "*" 0-based line
  std::string mediaLocation;  // media sub-folder of install and plug-in statements
  bool Commented() const { return flag == "C"; }
};

class CompiledScript {
 public:
  explicit CompiledScript(const Payload& lists);

  int32_t Count() const { return count_; }
  const Payload& Lists() const { return lists_; }
  // Fields of statement i; empty texts where a list is shorter than the names list.
  const std::string& Name(int32_t i) const { return Field(lists_.names, i); }
  const std::string& Flag(int32_t i) const { return Field(lists_.flags, i); }
  const std::string& Key(int32_t i) const { return Field(lists_.keys, i); }
  bool Commented(int32_t i) const { return Flag(i) == "C"; }
  ScriptStatement Statement(int32_t i) const;

  // Parameter n (0 is the key itself) of statement i, raw: the line n places after the
  // key's line in the pool. Empty when the key is not in the pool; reading past the end of
  // the pool raises a ScriptError.
  std::string GetParameter(int32_t i, int n) const;
  // The source file (folder and extension removed) and 0-based line of statement i.
  std::string SourceFile(int32_t i) const;
  int32_t SourceLine(int32_t i) const;

 private:
  static const std::string& Field(const HashedList& list, int32_t i);
  const Payload& lists_;
  int32_t count_;
  std::vector<long> keyLine_;  // line of each statement's key in the pool, -1 when absent
};

// Every token #NAME# of the text replaced by its build setting (letter case ignored); a
// result that still holds "#" and changed is replaced again, until it no longer changes.
std::string GetBuildSetting(const TextList& buildSettings, std::string_view text);

// Pairs LABEL (upper-cased parameter 1 of every "Label", whatever its flag), index.
TextList BuildLabelTable(const CompiledScript& script);
// The statement index a label names, or -1.
int32_t FindLabel(const TextList& labelTable, std::string_view label);

}  // namespace vornik
