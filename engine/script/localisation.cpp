#include "engine/script/localisation.h"

#include <unordered_map>
#include <vector>

#include "engine/script/compiled_script.h"
#include "engine/script/engine_state.h"
#include "engine/script/engine_texts.h"
#include "engine/script/global_lists.h"
#include "engine/script/script_error.h"
#include "engine/script/statement_text.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"
#include "formats/text.h"
#include "formats/text_lines.h"

namespace vornik {

namespace {

// A language no setup is translated into: nothing is loaded yet.
const char kNothingLoaded[] = "\x01";

struct Tables {
  std::string loaded = kNothingLoaded;
  TextList owners, keys, originals, texts;
  std::unordered_map<std::string, size_t> firstKey;     // upper-cased key -> first entry
  std::unordered_map<std::string, size_t> firstDialog;  // upper-cased owner "\x01" key -> first entry
};

Tables& T() {
  static Tables t;
  return t;
}

const std::string& Entry(const TextList& list, size_t i) {
  static const std::string none;
  return i < list.size() ? list[i] : none;
}

TextList ReadTable(const std::string& path) {
  std::string bytes;
  if (!ReadFileBytes(path, bytes)) throw ScriptError("Unable to load the translation file " + path);
  return SplitLines(bytes);
}

}  // namespace

bool TranslationActive() { return T().loaded != kNothingLoaded && !GetVariable("LANGUAGE").empty(); }

std::string Translate(const std::string& text, const std::string& key, int index) {
  const Tables& t = T();
  const TextList& settings = GlobalLists().buildSettings.Lines();
  std::string mode = GetBuildSetting(settings, "#LOCMODE#");
  if (mode == "#LOCMODE#") mode = "NEWONLY";
  if (EqualsNoCase(mode, "VARSONLY") &&
      (FindNoCase(key, "QUENTRAL$") == std::string::npos || FindNoCase(key, "$QUENTRAL") == std::string::npos))
    return text;
  auto it = t.firstKey.find(ToUpperAZ(key));
  if (it == t.firstKey.end() || index < 1) return text;
  const size_t i = it->second + size_t(index) - 1;
  if (EqualsNoCase(mode, "NEWONLY") && Entry(t.originals, i) != text) return text;
  return GetBuildSetting(settings, Entry(t.texts, i));
}

std::string TranslateDialogText(const std::string& dialog, const std::string& control) {
  const Tables& t = T();
  auto it = t.firstDialog.find(ToUpperAZ(dialog) + "\x01" + ToUpperAZ(control));
  return it == t.firstDialog.end() ? std::string() : Entry(t.texts, it->second);
}

void LoadTranslations(const std::string& language) {
  Tables& t = T();
  t.loaded = language;
  const std::string folder = Engine().SupportFolder;
  t.owners = ReadTable(folder + "translations.Map");
  t.texts = ReadTable(folder + "translations." + language);
  t.originals = ReadTable(folder + "translations.Original");
  t.keys = ReadTable(folder + GlobalLists().productTitle + ".mtx");
  t.firstKey.clear();
  t.firstDialog.clear();
  t.firstKey.reserve(t.keys.size());
  t.firstDialog.reserve(t.keys.size());
  for (size_t i = 0; i < t.keys.size(); ++i) {
    const std::string key = ToUpperAZ(t.keys[i]);
    t.firstKey.emplace(key, i);
    t.firstDialog.emplace(ToUpperAZ(Entry(t.owners, i)) + "\x01" + key, i);
  }
  std::string engineTexts;
  const std::string shared = folder + "shared.translations." + language;
  if (ReadFileBytes(shared, engineTexts)) LoadEngineTexts(shared);
}

void RefreshTranslations() {
  const std::string language = GetVariable("LANGUAGE");
  if (!language.empty() && language != T().loaded) LoadTranslations(language);
}

void ResetTranslations() { T() = Tables(); }

namespace {

void LocalizationVariable(const CompiledScript& s, int32_t i) {
  const std::string origin = "Localization Variable Action";
  const std::string name = PlainOrWrappedName(RawParameter(s, i, 1));
  DefineFirst(name, origin);
  std::string value = RawParameter(s, i, 2);
  if (TranslationActive()) value = Translate(value, "QUENTRAL$" + name + "$QUENTRAL", 1);
  AssignVariable(name, ExpandVariables(value), origin);
}

}  // namespace

void RegisterLocalisationStatements() { RegisterStatement("Localization Variable", LocalizationVariable); }

}  // namespace vornik
