/*
 * Gathers the texts a setup shows its users, writes them out as a gettext template, and turns
 * translators' .po files into the per-language files the engine reads. TranslateSetup drives a
 * run: it finds each dialog's form text, calls CollectTranslatableTexts for script statement
 * parameters and dialog captions, reads the .po files and any languages.txt from the given
 * folders, then calls BuildTranslations. The collected order is shared state, since the map,
 * matrix, original and each translations file give one line per collected text. Built-in default
 * translations fill what a .po file leaves out, and any error discards every output.
 */
#include "builder/translations.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "builder/default_dialogs.h"
#include "builder/dialogs.h"
#include "engine/script/compiled_script.h"
#include "engine/script/engine_texts.h"
#include "formats/ansi.h"
#include "formats/form_text.h"
#include "formats/message_file.h"
#include "formats/po_file.h"
#include "formats/text.h"
#include "formats/text_lines.h"

namespace vornik {

namespace {

// The statements whose parameters the engine translates, in the order of their text numbers
// (text 1 is the first listed parameter). `offered`: the parameters a person reads; the others
// (names that other statements must find unchanged) keep a line in the matrix, so that the
// numbering holds, and are not offered to translators.
struct TranslatableStatement {
  const char* name;
  // Parameter numbers are 1-based, as GetParameter takes them. For example, Install Service lists
  // five parameters, so each such statement yields five lines, but only parameters 5 and 6 reach
  // translators.
  std::vector<int> parameters, offered;
};

const std::vector<TranslatableStatement>& TranslatableStatements() {
  // Built once on first use; the static reference stays valid for the whole program.
  static const std::vector<TranslatableStatement> table = {
      {"Set Variable", {2}, {2}},          {"MessageBox", {1, 2}, {1, 2}},
      {"MessageBalloon", {1, 2}, {1, 2}},  {"Define Component", {1, 3}, {3}},
      {"Create Shortcut", {2, 4}, {2, 4}}, {"Advertised Shortcut", {2, 4}, {2, 4}},
      {"Create File Type", {1, 3}, {3}},   {"Advertised File Type", {1, 3}, {3}},
      {"Create Media Center", {5}, {5}},   {"Install Service", {4, 5, 6, 9, 10}, {5, 6}},
      {"System Restore", {4}, {4}},
  };
  return table;
}

// A statement of this name defines a variable whose value is a translatable text; it is handled
// apart from the table.
constexpr char kLocalizationVariable[] = "Localization Variable";

// Script parameters are held as Windows-1252 bytes, while .po files and msgids are UTF-8.
std::string ToUtf8(std::string_view cp1252) { return Utf16ToUtf8(Cp1252ToUtf16(cp1252)); }

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that itself contains `from` is
  // not scanned again. For example, "a\r\n\r\nb" with "\r\n" to "\n" gives "a\n\nb".
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

SourcePos StatementPos(const CompiledScript& script, int32_t i, const std::map<std::string, std::string>& readFrom) {
  // the file as the payload records it ("setup.zel*3": 0-based line), shown as it was read
  const HashedList& locations = script.Lists().sourceLocations;
  // A statement with no recorded location gets an empty file name rather than an out-of-range
  // read.
  std::string file = size_t(i) < locations.size() ? locations[size_t(i)] : std::string();
  file = file.substr(0, file.find('*'));
  // readFrom maps the stored name back to the path the file was actually read from, so messages
  // point at a file the author can open.
  if (auto it = readFrom.find(file); it != readFrom.end()) file = it->second;
  // SourceLine is 0-based, hence the +1. No column is recorded, so the column is always 1.
  return SourcePos{file, int(script.SourceLine(i)) + 1, 1};
}

// The captions and texts of a text dialog, with the line each is written on.
void DialogTexts(const DialogSource& d, std::vector<TranslatableText>& out) {
  std::string text;
  // A UTF-8 byte order mark is dropped before reading lines.
  LineReader reader(d.text.substr(0, 3) == "\xEF\xBB\xBF" ? std::string_view(d.text).substr(3) : d.text);
  while (!reader.AtEnd()) {
    std::string line, message;
    // A line that does not fit Windows-1252 ends the scan with no texts from this dialog.
    if (Utf8LineToCp1252(reader.Next(), line, &message) != 0) return;  // the dialog check reports it
    text += line + "\n";
  }
  FormObject form;
  FormTextPositions positions;
  try {
    // positions is filled in step with the parse, and its outer index follows FlattenFormObjects
    // order, which the loop below relies on.
    form = ReadFormText(text, &positions);
  } catch (const FormTextError&) {
    return;
  }
  const std::vector<const FormObject*> flat = FlattenFormObjects(form);
  // Both bounds are checked, so a mismatch between objects and recorded positions skips the extra
  // entries instead of reading past either list.
  for (size_t k = 0; k < flat.size() && k < positions.properties.size(); ++k) {
    const FormObject& o = *flat[k];
    for (size_t p = 0; p < o.properties.size() && p < positions.properties[k].size(); ++p) {
      const FormProperty& prop = o.properties[p];
      if (prop.name != "Caption" && prop.name != "Text") continue;
      std::string value;
      // Values that are not plain text, or are empty, are not offered.
      if (!FormValueToText(prop.value, &value) || value.empty()) continue;
      TranslatableText t;
      t.owner = d.file;
      t.key = o.name;
      const std::string dialog = d.file.substr(0, d.file.rfind('.'));
      // For example, the file "Welcome.dfm" and the object "Label1" give the context
      // "Welcome.Label1", which keeps equal captions in different dialogs apart.
      t.context = dialog + "." + o.name;
      t.sourceAnsi = value;
      // The msgid uses bare line feeds, so a caption written with CRLF matches a .po entry written
      // with "\n".
      t.source = ReplaceAll(ToUtf8(value), "\r\n", "\n");
      t.pos = SourcePos{d.shown, int(positions.properties[k][p].line), int(positions.properties[k][p].column)};
      out.push_back(std::move(t));
    }
  }
}

}  // namespace

std::vector<TranslatableText> CollectTranslatableTexts(const Payload& payload, const std::vector<DialogSource>& dialogs,
                                                       const std::map<std::string, std::string>& readFrom) {
  std::vector<TranslatableText> out;
  CompiledScript script(payload);
  for (int32_t i = 0; i < script.Count(); ++i) {
    // Commented-out statements produce no line at all, so they take no number in the matrix.
    if (script.Commented(i)) continue;
    const std::string& name = script.Name(i);
    if (name == kLocalizationVariable) {
      std::string variable = script.GetParameter(i, 1);
      // A name written as "$name$" and one written as "name" give the same key and context.
      if (variable.size() >= 2 && variable.front() == '$' && variable.back() == '$')
        variable = variable.substr(1, variable.size() - 2);
      TranslatableText t;
      t.owner = name;
      // The key wraps the bare variable name, and the context becomes its msgctxt, so each
      // variable is translated separately.
      t.key = "QUENTRAL$" + variable + "$QUENTRAL";
      t.context = name + ":" + ToUtf8(variable);
      t.sourceAnsi = script.GetParameter(i, 2);
      t.source = ToUtf8(t.sourceAnsi);
      t.pos = StatementPos(script, i, readFrom);
      out.push_back(std::move(t));
      continue;
    }
    for (const TranslatableStatement& s : TranslatableStatements()) {
      if (name != s.name) continue;
      bool any = false;
      // When every listed parameter is empty, the statement produces no lines. Otherwise it
      // produces one line per listed parameter, empty ones included, which keeps the text
      // numbering fixed.
      for (int n : s.parameters) any = any || !script.GetParameter(i, n).empty();
      if (!any) break;
      for (size_t k = 0; k < s.parameters.size(); ++k) {
        const int n = s.parameters[k];
        TranslatableText t;
        t.owner = name;
        // The first parameter keys on the statement's own key, and later ones append their 1-based
        // position in the list. For example, Install Service gives K, K:2, K:3, K:4 and K:5.
        t.key = k == 0 ? script.Key(i) : script.Key(i) + ":" + std::to_string(k + 1);
        t.context = name + ":" + std::to_string(n);
        t.sourceAnsi = script.GetParameter(i, n);
        t.source = ToUtf8(t.sourceAnsi);
        t.pos = StatementPos(script, i, readFrom);
        // Empty texts and parameters not listed in `offered` still take their line, but are never
        // written to the template or warned about.
        t.extract = !t.source.empty();
        bool offered = false;
        for (int o : s.offered) offered = offered || o == n;
        t.extract = t.extract && offered;
        out.push_back(std::move(t));
      }
      break;
    }
  }
  // Dialog texts come after every script text, so script line numbers do not depend on which
  // dialogs exist.
  for (const DialogSource& d : dialogs) DialogTexts(d, out);
  return out;
}

std::string TranslationTemplate(const std::vector<TranslatableText>& texts, const std::string& project) {
  PoFile pot;
  PoEntry header;
  // The Language field is left empty for the translator to fill in. BuildTranslations reads it,
  // and falls back to the file name when it is empty.
  header.translations.push_back("Project-Id-Version: " + project +
                                "\nMIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
                                "Content-Transfer-Encoding: 8bit\nLanguage: \n");
  pot.entries.push_back(header);
  // Keyed by (context, msgid), and holding the index of that entry in pot.entries, so one text
  // used by several statements becomes one entry with several references.
  std::map<std::pair<std::string, std::string>, size_t> at;
  for (const TranslatableText& t : texts) {
    if (!t.extract) continue;
    const std::string reference = t.pos.file + ":" + std::to_string(t.pos.line);
    auto [it, added] = at.emplace(std::make_pair(t.context, t.source), pot.entries.size());
    if (added) {
      PoEntry e;
      e.hasContext = true;
      e.context = t.context;
      e.id = t.source;
      e.translations.emplace_back();
      pot.entries.push_back(std::move(e));
    }
    auto& refs = pot.entries[it->second].references;
    // A reference is file:line, so two texts from one line add it once.
    if (std::find(refs.begin(), refs.end(), reference) == refs.end()) refs.push_back(reference);
  }
  return WritePo(pot);
}

namespace {

// The engine's built-in English text n (1 to 126), the msgid of its entry.
std::string EngineDefault(int n) {
  // Built on first call. ResetEngineTexts comes first so that the English built-in texts are read,
  // not texts loaded for another language.
  static const TextList defaults = [] {
    ResetEngineTexts();
    TextList t;
    for (int k = 1; k <= int(kEngineTextCount); ++k) t.push_back(Utf16ToUtf8(Cp1252ToUtf16(EngineText(k))));
    return t;
  }();
  // n must be between 1 and kEngineTextCount.
  return defaults[size_t(n - 1)];
}

// For example, "po/de.po" and "po\\zh_CN.po" give "de" and "zh_CN". A name without a dot is
// returned whole.
std::string FileStem(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

BuiltTranslations BuildTranslations(const std::vector<TranslatableText>& texts, const std::string& title,
                                    const std::vector<PoSource>& poFiles, const std::vector<LanguageInfo>& extra,
                                    const std::vector<PoSource>& defaults) {
  BuiltTranslations built;
  // the default wizard's translations, by the engine's language name
  std::map<std::string, std::pair<std::string, PoFile>> fallback;
  for (const PoSource& d : defaults) {
    try {
      PoFile f = ReadPo(d.bytes);
      std::string code = f.HeaderField("Language");
      if (auto l = FindLanguage(code.empty() ? FileStem(d.path) : code, extra))
        fallback[ToUpperAZ(l->name)] = {d.path, std::move(f)};
    } catch (const PoError& e) {
      // An unreadable default file is an error, and like any error it ends the build with no
      // files.
      built.messages.push_back({{d.path, int(e.Line()), int(e.Column())}, e.Message(), false});
    }
  }
  auto error = [&](const std::string& file, size_t line, size_t column, const std::string& message) {
    built.messages.push_back({{file, int(line), int(column)}, message, false});
  };
  auto warning = [&](const SourcePos& pos, const std::string& message) {
    built.messages.push_back({pos, message, true});
  };
  // These three lists and each language's lines run parallel, one line per collected text, in the
  // order given.
  TextList map, matrix, original;
  for (const TranslatableText& t : texts) {
    map.push_back(t.owner);
    matrix.push_back(t.key);
    original.push_back(t.sourceAnsi);
  }
  std::set<std::string> seenLanguages;
  std::map<std::string, std::string> languageFiles;
  for (const PoSource& po : poFiles) {
    PoFile file;
    try {
      file = ReadPo(po.bytes);
    } catch (const PoError& e) {
      error(po.path, e.Line(), e.Column(), e.Message());
      continue;
    }
    std::string code = file.HeaderField("Language");
    size_t headerLine = 1;
    for (const PoEntry& e : file.entries)
      if (e.IsHeader()) headerLine = e.translationLine;
    if (code.empty()) code = FileStem(po.path);
    std::optional<LanguageInfo> language = FindLanguage(code, extra);
    if (!language) {
      error(po.path, headerLine, 1,
            "unknown language \"" + code +
                "\": name the file by a language code (de.po, zh_CN.po) or add the "
                "language to languages.txt");
      continue;
    }
    // Two files naming the same language, for example de.po and a file whose header says de, are
    // refused after the first.
    if (!seenLanguages.insert(ToUpperAZ(language->name)).second) {
      error(po.path, headerLine, 1, "a second file for " + language->name);
      continue;
    }
    std::map<std::pair<std::string, std::string>, const PoEntry*> entries;
    std::set<const PoEntry*> used;
    for (const PoEntry& e : file.entries)
      if (!e.IsHeader() && !e.obsolete) entries[{e.hasContext ? e.context : std::string(), e.id}] = &e;
    // what the author's file leaves out, the default wizard's translation gives
    std::set<const PoEntry*> fromDefaults;
    // emplace keeps the author's entry whenever both files have one, so only the gaps are filled
    // from the defaults.
    if (auto d = fallback.find(ToUpperAZ(language->name)); d != fallback.end())
      for (const PoEntry& e : d->second.second.entries)
        if (!e.IsHeader() && !e.obsolete && entries.emplace(std::make_pair(e.context, e.id), &e).second)
          fromDefaults.insert(&e);
    TextList lines;
    std::set<std::pair<std::string, std::string>> warned;
    for (const TranslatableText& t : texts) {
      auto it = entries.find({t.context, t.source});
      const PoEntry* e = it == entries.end() ? nullptr : it->second;
      std::string text = t.source;
      const bool dialog = t.owner.size() > 4 && EqualsNoCase(t.owner.substr(t.owner.size() - 4), ".dfm");
      // Each (context, text) pair is warned about once per language, and texts filled from the
      // defaults raise no warning.
      if (t.extract && !(e && fromDefaults.count(e)) && warned.insert({t.context, t.source}).second) {
        if (!e)
          warning(t.pos, "no translation into " + language->name + " in " + po.path + " (\"" + t.context + "\")");
        else if (e->Fuzzy())
          warning({po.path, int(e->line), 1},
                  "a fuzzy translation into " + language->name + " is not used: the source text stays");
        else if (e->Translation().empty())
          warning({po.path, int(e->line), 1}, "untranslated: the source text stays");
        else if (e->plural)
          warning({po.path, int(e->line), 1}, "plural forms: the first form is taken");
      }
      if (e) used.insert(e);
      // Fuzzy and empty translations count as missing, so the source text is used.
      const bool translated = e && !e->Fuzzy() && !e->Translation().empty();
      if (translated) text = e->Translation();
      // the files hold a text a line: line breaks travel as the variable that holds one
      text = ReplaceAll(ReplaceAll(text, "\r\n", "$NEWLINE$"), "\n", "$NEWLINE$");
      std::string ansi;
      size_t bad = 0;
      // An untranslated dialog text gets an empty line instead of the source.
      if (!translated && dialog) {
        lines.emplace_back();  // the dialog keeps its own text
        continue;
      }
      // bad receives the 0-based offset of the first character the code page cannot hold, and the
      // message shows it 1-based along with the word it starts.
      if (!Utf8ToCodePage(text, language->codePage, ansi, &bad)) {
        if (translated) {
          error(po.path, e->translationLine, 1,
                "the text has a character that code page " + std::to_string(language->codePage) + " (" +
                    language->name + ") cannot hold, at byte " + std::to_string(bad + 1) + ": \"" +
                    text.substr(bad, text.find_first_of(" ", bad) - bad) + "\"");
          // No line is pushed here; the error then drops every output file, so the shorter list is
          // never written.
          continue;
        }
        // When the source text cannot be converted either, the original Windows-1252 bytes are
        // used unchanged.
        ansi = t.sourceAnsi;  // an untranslated text that this language's code page cannot show
      }
      lines.push_back(ansi);
    }
    // the engine's own texts ("Engine:N"), in a message file of one block
    TextList engineTexts(kEngineTextCount);
    bool anyEngineText = false;
    for (size_t n = 1; n <= kEngineTextCount; ++n) {
      // Engine texts are found by the context "Engine:N" together with the English default as
      // msgid, so an entry written for different English text does not match.
      auto it = entries.find({"Engine:" + std::to_string(n), EngineDefault(int(n))});
      const PoEntry* e = it == entries.end() ? nullptr : it->second;
      std::string text = EngineDefault(int(n));
      if (e && !e->Fuzzy() && !e->Translation().empty()) {
        used.insert(e);
        anyEngineText = true;
        std::string ansi;
        size_t bad = 0;
        if (!Utf8ToCodePage(e->Translation(), language->codePage, ansi, &bad)) {
          // An encoding error in an entry taken from the defaults is reported against that default
          // file, not the author's file.
          error(fromDefaults.count(e) ? fallback[ToUpperAZ(language->name)].first : po.path, e->translationLine, 1,
                "the text has a character that code page " + std::to_string(language->codePage) + " cannot hold");
          continue;
        }
        text = ansi;
      }
      // Texts that are untranslated, or that failed to convert, keep their English default.
      engineTexts[n - 1] = text;
    }
    // A shared message file is written only if at least one engine text was translated.
    if (anyEngineText) {
      MessageFile m;
      m.defaults = engineTexts;
      languageFiles["shared.translations." + language->name] = SerializeMessageFile(m);
    }
    // Entries that matched no text are reported, unless they come from the defaults or have no
    // translation.
    for (const auto& [k, e] : entries)
      if (!used.count(e) && !fromDefaults.count(e) && !e->Translation().empty())
        warning({po.path, int(e->line), 1}, "the entry translates no text of this setup (\"" + k.first + "\")");
    languageFiles["translations." + language->name] = JoinLinesCrLf(lines);
    built.languages.push_back(language->name);
  }
  for (const BuildError& m : built.messages)
    if (!m.warning) {
      // Errors come first: one error from any file, default or author's, discards all languages
      // and files, while warnings alone let the build go on.
      built.languages.clear();
      return built;
    }
  if (built.languages.empty()) return built;
  built.files = std::move(languageFiles);
  built.files["translations.Map"] = JoinLinesCrLf(map);
  built.files["translations.Original"] = JoinLinesCrLf(original);
  // The matrix file is named after the product title and holds the key of each text.
  built.files[title + ".mtx"] = JoinLinesCrLf(matrix);
  return built;
}

std::string StartupEngineTexts(const std::map<std::string, std::string>& files,
                               const std::vector<std::string>& languages) {
  MessageFile m;
  for (const std::string& language : languages) {
    auto it = files.find("shared.translations." + language);
    if (it == files.end()) continue;
    // the language's own file holds one block: the first, whatever the user's language
    m.entries.emplace_back(language, SelectMessageBlock(it->second, ""));
  }
  // Without any shared engine file, an empty string is returned rather than a file with no
  // language entries.
  if (m.entries.empty()) return {};
  // first the engine's own texts, in its own code page, for a user of any other language
  ResetEngineTexts();
  for (int n = 1; n <= int(kEngineTextCount); ++n) m.defaults.push_back(EngineText(n));
  return SerializeMessageFile(m);
}

TranslationRun TranslateSetup(const Payload& payload, const std::map<std::string, std::string>& supportFiles,
                              const std::string& supportFolder, const std::vector<std::string>& poFolders,
                              const std::map<std::string, std::string>& readFrom) {
  namespace fs = std::filesystem;
  TranslationRun run;
  std::vector<DialogSource> dialogs;
  for (const auto& [path, bytes] : supportFiles) {
    const size_t n = kDialogFormExtension.size();
    // Only top-level files whose names end in the dialog form extension and have a name before it
    // are taken as dialogs.
    if (path.find('/') != std::string::npos || path.size() <= n ||
        !EqualsNoCase(path.substr(path.size() - n), kDialogFormExtension))
      continue;
    const std::string stem = path.substr(0, path.size() - n);
    DialogSource d;
    d.file = path;
    std::error_code ec;
    const fs::path own = fs::u8path(supportFolder) / fs::u8path(stem + std::string(kDialogTextExtension));
    // A text file next to the form in the support folder takes precedence. Otherwise the built-in
    // dialog of the same stem, compared without case, supplies the text.
    if (!supportFolder.empty() && fs::is_regular_file(own, ec) && ReadFileBytes(own.string(), d.text)) {
      d.shown = supportFolder + "/" + stem + std::string(kDialogTextExtension);
    } else {
      for (const DefaultDialog& def : DefaultDialogs())
        if (EqualsNoCase(def.name, stem)) {
          d.text = std::string(def.text);
          d.shown = "dialogs/" + std::string(def.name) + std::string(kDialogTextExtension);
        }
    }
    // A form with neither source text gives no dialog texts.
    if (!d.text.empty()) dialogs.push_back(std::move(d));
  }
  run.texts = CollectTranslatableTexts(payload, dialogs, readFrom);
  std::vector<PoSource> po;
  std::vector<LanguageInfo> extra;
  for (const std::string& folder : poFolders) {
    std::error_code ec;
    std::vector<std::string> names;
    // An unreadable folder or a failed step ends the listing quietly, without a message.
    for (auto it = fs::directory_iterator(folder.empty() ? fs::path(".") : fs::u8path(folder), ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().u8string();
      if (EqualsNoCase(name, "languages.txt")) {
        std::string table;
        size_t bad = 0;
        ReadFileBytes(it->path().string(), table);
        // Languages from every folder's languages.txt go into one list used by all .po files. bad
        // is the number of the first line that could not be read, and 0 means none.
        for (const LanguageInfo& l : ReadLanguageTable(table, &bad)) extra.push_back(l);
        if (bad)
          run.messages.push_back({{(folder.empty() ? name : folder + "/" + name), int(bad), 1},
                                  "a language is written \"code code-page name\", as in \"pl 1250 Polish\""});
      }
      if (name.size() > 3 && EqualsNoCase(name.substr(name.size() - 3), ".po")) names.push_back(name);
    }
    // Sorting makes the order of .po files, and of their messages, the same from run to run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      PoSource s;
      s.path = folder.empty() ? name : folder + "/" + name;
      if (!ReadFileBytes(s.path, s.bytes)) {
        run.messages.push_back({{s.path, 1, 1}, "cannot read the file"});
        continue;
      }
      po.push_back(std::move(s));
    }
  }
  // Without any .po file only the collected texts are returned, and no files or languages are
  // produced.
  if (po.empty()) return run;
  std::vector<PoSource> defaults;
  for (const DefaultTranslation& d : DefaultTranslations())
    defaults.push_back({"dialogs/translations/" + std::string(d.name) + ".po", std::string(d.text)});
  // The product title names the matrix file.
  BuiltTranslations built = BuildTranslations(run.texts, payload.productTitle, po, extra, defaults);
  for (BuildError& m : built.messages) run.messages.push_back(std::move(m));
  run.files = std::move(built.files);
  run.languages = std::move(built.languages);
  return run;
}

}  // namespace vornik
