// The variable store: one engine-wide table of named text variables, shared by the
// interpreter and the worker threads. Names compare with the letters A to Z folded; a name
// keeps the spelling of its first definition. Every operation takes the single lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "formats/text.h"

namespace vornik {

class TVariableManager {
 public:
  TVariableManager(bool caseSensitive, bool lockReads);
  TVariableManager(const TVariableManager&) = delete;
  TVariableManager& operator=(const TVariableManager&) = delete;

  void Add(std::string_view name, std::string_view value);
  void Clear();
  bool Exists(std::string_view name) const;
  // Clears `list` and appends name, value for every variable in table order.
  size_t ToList(TextList& list) const;
  std::string Get(std::string_view name) const;
  // Copies the value into `out`; false when undefined. For the substitution's hot path.
  bool TryGet(std::string_view name, std::string& out) const;
  void Set(std::string_view name, std::string_view value) { Add(name, value); }
  std::string ExpandQuoted(std::string_view text) const { return Expand(text, true); }
  std::string Expand(std::string_view text) const { return Expand(text, false); }
  size_t Count() const;
  // Changes with every change of a value or of the set of names, so that readers can tell
  // cheaply that nothing changed.
  uint64_t Generation() const { return generation_.load(std::memory_order_relaxed); }

  // Bounds of one substitution. A reference whose name is already being expanded further
  // out (a value that refers to itself through any chain) is left in place; beyond these
  // limits the rest of the text is left as it stands.
  static constexpr size_t kMaxSubstitutions = 100000;
  static constexpr size_t kMaxExpandedLength = 64u << 20;

 private:
  struct Entry {
    std::string name;  // spelling of the first definition
    std::string value;
  };
  std::string Key(std::string_view name) const;
  bool TryGetKey(const std::string& key, std::string& out) const;
  std::string Expand(std::string_view text, bool quoted) const;

  const bool caseSensitive_;
  const bool lockReads_;
  mutable std::mutex lock_;
  std::unordered_map<std::string, Entry> table_;
  std::atomic<uint64_t> generation_{0};
};

// The engine's one store.
TVariableManager& Variables();

// Engine-level operations used by every other unit.
std::string GetVariable(std::string_view name);
bool VariableExists(std::string_view name);
void DefineVariable(std::string_view name, std::string_view value, std::string_view origin);
void AssignVariable(std::string_view name, std::string_view value, std::string_view origin);
std::string ExpandVariables(std::string_view text);
std::string ExpandVariablesQuoted(std::string_view text);
void ClearVariables();
std::string SaveVariables();
void RestoreVariables(std::string_view text);
bool ToBool(std::string_view text);
const char* BoolText(bool value);

// The origin that may change a variable given on the command line in a silent run.
inline constexpr std::string_view kOriginInjectOverride = "Inject Override Command Line";

}  // namespace vornik
