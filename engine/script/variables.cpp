#include "engine/script/variables.h"

#include <vector>

#include "engine/script/engine_state.h"
#include "formats/comma_text.h"

namespace vornik {

TVariableManager::TVariableManager(bool caseSensitive, bool lockReads)
    : caseSensitive_(caseSensitive), lockReads_(lockReads) {
  table_.reserve(512);
}

std::string TVariableManager::Key(std::string_view name) const {
  return caseSensitive_ ? std::string(name) : ToLowerAZ(name);
}

void TVariableManager::Add(std::string_view name, std::string_view value) {
  if (name.empty()) return;
  std::string key = Key(name);
  std::lock_guard<std::mutex> g(lock_);
  auto it = table_.find(key);
  if (it != table_.end()) {
    if (it->second.value != value) {
      it->second.value.assign(value);
      ++generation_;
    }
    return;
  }
  table_.emplace(std::move(key), Entry{std::string(name), std::string(value)});
  ++generation_;
}

void TVariableManager::Clear() {
  std::lock_guard<std::mutex> g(lock_);
  table_.clear();
  ++generation_;
}

// Read operations take the lock only when lockReads is set.
#define ZEL_READ_LOCK                            \
  std::unique_lock<std::mutex> g(lock_, std::defer_lock); \
  if (lockReads_) g.lock()

bool TVariableManager::Exists(std::string_view name) const {
  if (name.empty()) return false;
  std::string key = Key(name);
  ZEL_READ_LOCK;
  return table_.count(key) != 0;
}

size_t TVariableManager::ToList(TextList& list) const {
  list.clear();
  std::lock_guard<std::mutex> g(lock_);
  list.reserve(table_.size() * 2);
  for (const auto& kv : table_) {
    list.push_back(kv.second.name);
    list.push_back(kv.second.value);
  }
  return list.size();
}

bool TVariableManager::TryGet(std::string_view name, std::string& out) const {
  if (name.empty()) return false;
  return TryGetKey(Key(name), out);
}

bool TVariableManager::TryGetKey(const std::string& key, std::string& out) const {
  ZEL_READ_LOCK;
  auto it = table_.find(key);
  if (it == table_.end()) return false;
  out = it->second.value;
  return true;
}

std::string TVariableManager::Get(std::string_view name) const {
  std::string v;
  TryGet(name, v);
  return v;
}

size_t TVariableManager::Count() const {
  ZEL_READ_LOCK;
  return table_.size();
}

#undef ZEL_READ_LOCK

// Substitution. Scanning never goes back before the "$" that opened the last reference, so
// the text before the scan position is final: it goes to `out`. What remains to be scanned
// is a stack of segments: the value inserted last on top, then the unscanned rest of the
// value it was found in, and so on down to the rest of the input. A name may run from one
// segment into the next, as it does when values are inserted into the text in place.
// Each segment remembers the chain of names whose expansion produced it; a reference to a
// name on that chain would expand without end and is left in place.
std::string TVariableManager::Expand(std::string_view text, bool quoted) const {
  if (text.find('$') == std::string_view::npos) return std::string(text);

  struct Chain {
    std::string key;
    int parent;
  };
  struct Segment {
    std::string own;  // an inserted value; the bottom segment is the input text itself
    bool owned;
    size_t pos;
    int chain;
  };
  std::vector<Chain> chains;
  std::vector<Segment> stack;  // back() is the front of the remaining text
  stack.push_back(Segment{std::string(), false, 0, -1});
  auto view = [&](const Segment& s) { return s.owned ? std::string_view(s.own) : text; };

  std::string out;
  out.reserve(text.size() + 64);
  std::string name, value;
  size_t substitutions = 0;

  auto dropEmpty = [&] {
    while (!stack.empty() && stack.back().pos >= view(stack.back()).size()) stack.pop_back();
  };
  auto flushRest = [&] {
    for (size_t i = stack.size(); i-- > 0;) out.append(view(stack[i]).substr(stack[i].pos));
    stack.clear();
  };

  for (;;) {
    dropEmpty();
    if (stack.empty()) break;
    // final text up to the next "$"
    Segment& top = stack.back();
    const std::string_view tv = view(top);
    size_t d = tv.find('$', top.pos);
    if (d == std::string_view::npos) {
      out.append(tv.substr(top.pos));
      top.pos = tv.size();
      continue;
    }
    out.append(tv.substr(top.pos, d - top.pos));
    top.pos = d;
    const int openChain = top.chain;

    // the candidate name runs to the next "$", possibly through several segments
    name.clear();
    size_t si = stack.size() - 1;
    size_t p = d + 1;
    bool closed = false;
    for (;;) {
      const std::string_view sv = view(stack[si]);
      size_t e = sv.find('$', p);
      if (e != std::string_view::npos) {
        name.append(sv.substr(p, e - p));
        p = e;
        closed = true;
        break;
      }
      name.append(sv.substr(p));
      if (si == 0) break;
      --si;
      p = stack[si].pos;
    }
    if (!closed) {
      flushRest();
      break;
    }

    bool expand = false;
    std::string key;
    if (!name.empty() && substitutions < kMaxSubstitutions && out.size() < kMaxExpandedLength) {
      key = Key(name);
      bool cycle = false;
      for (int c = openChain; c >= 0; c = chains[size_t(c)].parent)
        if (chains[size_t(c)].key == key) {
          cycle = true;
          break;
        }
      expand = !cycle && TryGetKey(key, value);
    }

    if (expand) {
      // consume "$NAME$" up to segment si, position p (the closing "$")
      stack.resize(si + 1);
      stack[si].pos = p + 1;
      ++substitutions;
      chains.push_back(Chain{std::move(key), openChain});
      stack.push_back(Segment{quoted ? "\"" + value + "\"" : std::move(value), true, 0, int(chains.size() - 1)});
      value = std::string();
    } else {
      if (!name.empty() && (substitutions >= kMaxSubstitutions || out.size() >= kMaxExpandedLength)) {
        flushRest();
        break;
      }
      // not a reference: "$NAME" is final, the closing "$" may open the next one
      out.push_back('$');
      out.append(name);
      stack.resize(si + 1);
      stack[si].pos = p;
    }
  }
  return out;
}

TVariableManager& Variables() {
  static TVariableManager store(false, true);
  return store;
}

std::string GetVariable(std::string_view name) { return Variables().Get(name); }

bool VariableExists(std::string_view name) { return Variables().Exists(name); }

namespace {
bool IsOwnReference(std::string_view name, std::string_view value) {
  return value.size() == name.size() + 2 && value.front() == '$' && value.back() == '$' &&
         EqualsNoCase(value.substr(1, name.size()), name);
}
}  // namespace

void DefineVariable(std::string_view name, std::string_view value, std::string_view origin) {
  if (IsOwnReference(name, value)) value = std::string_view();
  if (VariableExists(name))
    AssignVariable(name, value, origin);
  else
    Variables().Add(name, value);
}

void AssignVariable(std::string_view name, std::string_view value, std::string_view origin) {
  std::string upper;
  EngineState& e = Engine();
  if (e.Silent) {
    // values given on the command line win over the script in silent runs
    upper = ToUpperAZ(name);
    const TextList& o = e.CommandLineOverrides;
    for (size_t i = 0; i < o.size(); i += 2)
      if (EqualsNoCase(o[i], upper) && origin != kOriginInjectOverride) return;
    name = upper;
  }
  if (!VariableExists(name)) {
    DefineVariable(name, value, origin);
    return;
  }
  Variables().Set(name, IsOwnReference(name, value) ? std::string_view() : value);
}

std::string ExpandVariables(std::string_view text) { return Variables().Expand(text); }

std::string ExpandVariablesQuoted(std::string_view text) { return Variables().ExpandQuoted(text); }

void ClearVariables() { Variables().Clear(); }

std::string SaveVariables() {
  TextList list;
  Variables().ToList(list);
  return ToCommaText(list, CommaRules::Variables);
}

void RestoreVariables(std::string_view text) {
  TVariableManager& v = Variables();
  v.Clear();
  TextList list = FromCommaText(text);
  for (size_t k = 0; k + 1 < list.size(); k += 2) v.Add(list[k], list[k + 1]);
}

bool ToBool(std::string_view text) { return EqualsNoCase(text, "TRUE") || text == "-1"; }

const char* BoolText(bool value) { return value ? "TRUE" : "FALSE"; }

}  // namespace vornik
