/*
 * Shared text helpers for the statement handlers: backslash collapsing, line-break markers, case
 * conversion through the host, text replacement, parameter access on a compiled script, defining
 * result variables, and operations on ';'-separated lists. The list functions share one private
 * splitter and compare upper-cased copies. Two function-local statics hold run-wide state (the
 * persistent-name list and the random generator) and are created on first use.
 */
#include "engine/script/statement_text.h"

#include <algorithm>

#include "engine/script/compiled_script.h"
#include "engine/script/host.h"
#include "engine/script/localisation.h"
#include "engine/script/script_error.h"
#include "engine/script/variables.h"

namespace vornik {

std::string ExpandPathText(std::string_view text) { return CollapseBackslashes(ExpandVariables(text)); }

std::string CollapseBackslashes(std::string_view e) {
  std::string out;
  out.reserve(e.size());
  // Each backslash is copied, and when the next character is also a backslash that one is skipped,
  // so a run of two becomes one and a run of three becomes two.
  for (size_t i = 0; i < e.size(); ++i) {
    out.push_back(e[i]);
    if (e[i] == '\\' && i + 1 < e.size() && e[i + 1] == '\\') ++i;
  }
  // The loop turns a leading pair into one backslash, so one is put back in front: two backslashes
  // followed by "srv" come out unchanged.
  if (e.size() >= 2 && e[0] == '\\' && e[1] == '\\') out.insert(out.begin(), '\\');
  return out;
}

std::string EncodeNewlines(std::string_view text) { return ReplaceAll(text, "\r\n", "$NEWLINE$", false); }

std::string DecodeNewlines(std::string_view text) { return ReplaceAll(text, "$NEWLINE$", "\r\n", true); }

std::string PlainOrWrappedName(const std::string& text) {
  if (text.size() >= 2 && text.front() == '$' && text.find('$', 1) == text.size() - 1)
    return text.substr(1, text.size() - 2);
  return text;
}

std::string AnsiUpperCase(std::string_view text) { return HostChangeCase(text, true); }
std::string AnsiLowerCase(std::string_view text) { return HostChangeCase(text, false); }

std::string ReplaceText(std::string_view text, std::string_view find, std::string_view replacement,
                        bool ignoreCase, bool all) {
  // A text shorter than `find` cannot match, so it also comes back unchanged.
  if (find.empty() || text.size() < find.size()) return std::string(text);
  // the search runs on upper-cased copies, which keep every position
  std::string upperText, upperFind;
  std::string_view hay = text, needle = find;
  if (ignoreCase) {
    upperText = AnsiUpperCase(text);
    upperFind = AnsiUpperCase(find);
    // Positions found in the upper-cased copies are used to cut the original text, so the copies
    // are used only when upper-casing kept both lengths; otherwise the search stays case-sensitive
    // on the originals.
    if (upperText.size() == text.size() && upperFind.size() == find.size()) {
      hay = upperText;
      needle = upperFind;
    }
  }
  std::string out;
  size_t from = 0;
  // Each search restarts after the previous match, so inserted replacement text is never searched:
  // "aXa" with find "a" and replacement "b" gives "bXb" with all, and "bXa" without it.
  for (size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, from)) {
    out.append(text.substr(from, at - from));
    out.append(replacement);
    from = at + find.size();
    if (!all) break;
  }
  out.append(text.substr(from));
  return out;
}

int32_t IntegerOrError(std::string_view text) {
  auto v = ParseInt32(text);
  if (!v) throw ScriptError("'" + std::string(text) + "' is not a valid integer value");
  return *v;
}

std::string RawParameter(const CompiledScript& script, int32_t i, int n) { return script.GetParameter(i, n); }

std::string TranslatedParameter(const CompiledScript& script, int32_t i, int n, int index) {
  std::string text = script.GetParameter(i, n);
  // The text, parameter 0 of the same statement and the text number go to Translate; without
  // active translation the raw text is returned.
  if (TranslationActive()) text = Translate(text, script.GetParameter(i, 0), index);
  return text;
}

std::string ExpandedParameter(const CompiledScript& script, int32_t i, int n) {
  return ExpandVariables(script.GetParameter(i, n));
}

bool BoolParameter(const CompiledScript& script, int32_t i, int n) { return ToBool(script.GetParameter(i, n)); }

std::string ActionOrigin(const CompiledScript& script, int32_t i) { return script.Name(i) + " Action"; }

void DefineFirst(const std::string& name, const std::string& origin) {
  // Existence is checked with the name as given, but the definition uses the upper-cased name.
  if (!VariableExists(name)) DefineVariable(ToUpperAZ(name), "", origin);
}

void DefineResult(const std::string& name, const std::string& value, const std::string& origin) {
  DefineVariable(ToUpperAZ(name), value, origin);
}

namespace {

TextList ListElements(std::string_view list) {
  TextList elements;
  size_t start = 0;
  // The loop runs one past the end so that the last element is emitted: "a;;b" gives "a", "" and
  // "b", and an empty list gives one empty element.
  for (size_t at = 0; at <= list.size(); ++at)
    if (at == list.size() || list[at] == ';') {
      elements.emplace_back(list.substr(start, at - start));
      start = at + 1;
    }
  return elements;
}

}  // namespace

bool ListHoldsElements(std::string_view list, std::string_view value) {
  TextList present;
  for (const std::string& e : ListElements(list))
    if (!e.empty()) present.push_back(AnsiUpperCase(e));
  // Stays false when `value` has no non-empty element, so an empty value is never held.
  bool any = false;
  for (const std::string& e : ListElements(value)) {
    if (e.empty()) continue;
    any = true;
    if (std::find(present.begin(), present.end(), AnsiUpperCase(e)) == present.end()) return false;
  }
  return any;
}

bool RemoveListElements(std::string& list, std::string_view value, bool fromEnd) {
  TextList elements = ListElements(list);
  bool any = false;
  // Each wanted element removes its own occurrence from the already reduced list, so a value of
  // "a;a" needs two matches.
  for (const std::string& wanted : ListElements(value)) {
    if (wanted.empty()) continue;
    any = true;
    const std::string upper = AnsiUpperCase(wanted);
    size_t found = elements.size();
    for (size_t k = 0; k < elements.size(); ++k) {
      // With fromEnd the scan runs backwards: list "a;b;a" with value "A" leaves "a;b"; without
      // fromEnd it leaves "b;a".
      const size_t at = fromEnd ? elements.size() - 1 - k : k;
      if (AnsiUpperCase(elements[at]) == upper) {
        found = at;
        break;
      }
    }
    // Returning here leaves `list` untouched, because only the local copy was changed.
    if (found == elements.size()) return false;
    elements.erase(elements.begin() + long(found));
  }
  if (!any) return false;
  std::string joined;
  for (size_t k = 0; k < elements.size(); ++k) joined += (k ? ";" : "") + elements[k];
  list = joined;
  return true;
}

TextList& PersistentVariables() {
  static TextList names;
  return names;
}

RandomStateValues& RandomState() {
  static RandomStateValues state;
  return state;
}

}  // namespace vornik
