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

// A dialog text's place: its owner (the dialog file) and key (the control), letter case ignored.
struct DialogKey {
  std::string_view owner, key;
};
struct DialogKeyHash {
  size_t operator()(const DialogKey& k) const noexcept { return NoCaseHash()(k.owner) * 31 ^ NoCaseHash()(k.key); }
};
struct DialogKeyEqual {
  bool operator()(const DialogKey& a, const DialogKey& b) const noexcept {
    return EqualsNoCase(a.owner, b.owner) && EqualsNoCase(a.key, b.key);
  }
};

struct Tables {
  std::string loaded = kNothingLoaded;
  std::string sharedFrom;  // the matrix path the language-independent tables were read with
  TextList owners, keys, originals, texts;
  // the first entry of a key, and of an owner and key; the views are into `owners` and `keys`
  std::unordered_map<std::string_view, size_t, NoCaseHash, NoCaseEqual> firstKey;
  std::unordered_map<DialogKey, size_t, DialogKeyHash, DialogKeyEqual> firstDialog;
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
  auto it = t.firstKey.find(std::string_view(key));
  if (it == t.firstKey.end() || index < 1) return text;
  const size_t i = it->second + size_t(index) - 1;
  if (EqualsNoCase(mode, "NEWONLY") && Entry(t.originals, i) != text) return text;
  return GetBuildSetting(settings, Entry(t.texts, i));
}

std::string TranslateDialogText(const std::string& dialog, const std::string& control) {
  const Tables& t = T();
  auto it = t.firstDialog.find(DialogKey{dialog, control});
  return it == t.firstDialog.end() ? std::string() : Entry(t.texts, it->second);
}

void LoadTranslations(const std::string& language) {
  Tables& t = T();
  t.loaded = language;
  const std::string folder = Engine().SupportFolder;
  t.texts = ReadTable(folder + "translations." + language);
  // the owners, keys and source texts are the same for every language: a language switch
  // reads them again only when the setup's folder or title changed
  const std::string matrix = folder + GlobalLists().productTitle + ".mtx";
  if (t.sharedFrom != matrix) {
    t.sharedFrom.clear();
    t.firstKey.clear();  // before the tables they point into are replaced
    t.firstDialog.clear();
    t.owners = ReadTable(folder + "translations.Map");
    t.originals = ReadTable(folder + "translations.Original");
    t.keys = ReadTable(matrix);
    t.firstKey.reserve(t.keys.size());
    t.firstDialog.reserve(t.keys.size());
    if (t.owners.size() < t.keys.size()) t.owners.resize(t.keys.size());
    for (size_t i = 0; i < t.keys.size(); ++i) {
      t.firstKey.emplace(t.keys[i], i);
      t.firstDialog.emplace(DialogKey{t.owners[i], t.keys[i]}, i);
    }
    t.sharedFrom = matrix;
  }
  std::string engineTexts;
  const std::string shared = folder + "shared.translations." + language;
  if (ReadFileBytes(shared, engineTexts)) LoadEngineTextsFrom(engineTexts, UserLanguageName());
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
