#include "builder/compiler.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "builder/command_headers.h"
#include "builder/statement_catalog.h"
#include "engine/script/compiled_script.h"
#include "engine/script/statement_text.h"
#include "engine/script/verify.h"
#include "formats/ansi.h"
#include "formats/comma_text.h"
#include "formats/text.h"

namespace vornik {

namespace {

// The product and revision codes of the complete example in docs/script-format.md: a setup
// that keeps them shares its identity with every other copy of the example.
const char* const kExampleCodes[] = {"{6A1F2E3D-4B5C-4D6E-8F70-0123456789AB}",
                                     "{6A1F2E3D-4B5C-4D6E-8F70-0123456789AC}"};

struct Compiled {
  std::string name;
  bool disabled;
  TextList params;           // parameters 1, 2, ...
  std::vector<int> columns;  // the column each parameter was written at (the statement's for none)
  SourcePos pos;
};

// The files that "Install ODBC Driver" (parameters 2 and 3: driver and setup library) or
// "Install Assembly" (parameter 1; parameter 4 the assembly's name) carries: the request of
// statement `index`, its pairs' second texts chosen by the statement.
InstallFilesRequest CarriedFiles(const SourceStatement& st, const std::vector<SourceToken>& tokens, int32_t index) {
  InstallFilesRequest request;
  request.statement = index;
  request.pos = st.pos;
  const bool driver = st.name == "Install ODBC Driver";
  request.secondKind = driver ? InstallFilesRequest::Second::kFixed : InstallFilesRequest::Second::kNameOrStem;
  int next = 1;
  for (const auto& t : tokens) {
    const int n = t.index ? t.index : next;
    next = n + 1;
    if (t.text.empty()) continue;
    if (driver && (n == 2 || n == 3)) request.sources.push_back(t);
    if (!driver && n == 1) request.sources.push_back(t);
    if ((driver && n == 3) || (!driver && n == 4)) {
      std::string name = t.text;
      if (driver) {
        const size_t slash = name.find_last_of("\\/");
        if (slash != std::string::npos) name.erase(0, slash + 1);
      }
      request.second = Utf16ToCp1252(Utf8ToUtf16(name));
    }
  }
  return request;
}

// Besides the engine's load-time checks (all of them reported, not only the first): missing
// required parameters of the catalog, the branches of "If" blocks; warnings of statements the
// engine does not carry out yet and of a missing or borrowed product or revision code.
class Compiler {
 public:
  Compiler(const SourceScript& s, const std::string& mainFolder, bool lookUpFiles)
      : src_(s), mainFolder_(mainFolder), lookUpFiles_(lookUpFiles), errors_(s.errors) {}

  CompileResult Run() {
    Header();
    for (const auto& st : src_.statements) Statement(st);
    Blocks();
    // the engine's checks need every statement: they run unless a line was left out
    const bool whole = src_.errors.empty() && out_.size() == src_.statements.size();
    if (!errors_.empty() && !whole) throw BuildErrors(Sorted(errors_));
    Pool();
    PlacePluginLibraries(pluginDeclarations_, lookUpFiles_ ? &mainFolder_ : nullptr, p_, dataFiles_, pluginLibraries_,
                         errors_, warnings_);
    std::vector<int64_t> bytes;
    ResolveInstallFiles(installs_, lookUpFiles_ ? &mainFolder_ : nullptr, p_, dataFiles_, errors_, &bytes);
    AddRecordingHeaders(HeaderRequests(), p_, errors_);
    ComponentSizes(bytes);
    Verify();
    if (!errors_.empty()) throw BuildErrors(Sorted(errors_));
    IdentityWarnings();
    UninstallWarning();
    ExtensionWarnings();
    CompileResult r;
    r.statements = out_.size();
    r.dataFiles = std::move(dataFiles_);
    r.pluginLibraries = std::move(pluginLibraries_);
    r.payload = std::move(p_);
    r.warnings = Sorted(warnings_);
    return r;
  }

 private:
  void Error(const SourcePos& pos, std::string message) { errors_.push_back(BuildError{pos, std::move(message)}); }
  void Warning(const SourcePos& pos, std::string message) {
    warnings_.push_back(BuildError{pos, std::move(message), true});
  }
  void Error(const SourcePos& pos, int column, std::string message) {
    SourcePos at = pos;
    at.column = column;
    Error(at, std::move(message));
  }

  // ---- the header ---------------------------------------------------------------------
  void Header() {
    std::set<std::string> seen;
    TextList plugins, settings, webMedia, webFiles;
    p_.archiveCodePage = 1252;
    for (const auto& d : src_.directives) {
      auto single = [&](std::string& field) {
        if (!seen.insert(d.name).second) Error(d.pos, "@" + d.name + " is given twice");
        field = d.value;
      };
      auto integer = [&](auto& field) {
        std::string v = d.value;
        auto n = ParseInt64(v);
        if (!n || v.find_first_of("$xX") != std::string::npos) {
          Error(d.pos, "@" + d.name + " takes a decimal number");
          return;
        }
        if (!seen.insert(d.name).second) Error(d.pos, "@" + d.name + " is given twice");
        field = static_cast<std::remove_reference_t<decltype(field)>>(*n);
      };
      auto pair = [&](TextList& list, size_t count, const char* what) {
        if (d.args.size() != count) {
          Error(d.pos, "@" + d.name + " takes " + what);
          return;
        }
        for (const auto& a : d.args) list.push_back(a.text);
      };
      const std::string& n = d.name;
      // a list entry that is exactly "$" would end its list in the payload
      bool lone = d.value == "$";
      for (const auto& a : d.args) lone = lone || a.text == "$";
      if (lone && n != "include") {
        Error(d.pos, "@" + n + ": a value cannot be a lone \"$\"");
        continue;
      }
      if (n == "product-code") {
        single(p_.productCode);
        productCodeAt_ = d.pos;
      } else if (n == "revision-code") {
        single(p_.revisionCode);
        revisionCodeAt_ = d.pos;
      } else if (n == "title")
        single(p_.productTitle);
      else if (n == "company")
        single(p_.company);
      else if (n == "contact")
        single(p_.contact);
      else if (n == "help-link")
        single(p_.helpLink);
      else if (n == "update-link")
        single(p_.updateInfoLink);
      else if (n == "comments")
        single(p_.comments);
      else if (n == "version")
        single(p_.version);
      else if (n == "default-language")
        single(p_.defaultLanguage);
      else if (n == "language-choice") {
        std::string v;
        single(v);
        if (v != "TRUE" && v != "FALSE") Error(d.pos, "@language-choice takes TRUE or FALSE");
        p_.languageChoice = v == "TRUE";
      } else if (n == "media-mode")
        integer(p_.mediaMode);
      else if (n == "archive-codepage")
        integer(p_.archiveCodePage);
      else if (n == "plugin") {
        if (auto declared = ReadPluginDirective(d, errors_)) {
          plugins.push_back(declared->name);
          pluginNames_.insert(declared->name);
          pluginDeclarations_.push_back(*declared);
        }
      } else if (n == "setting") {
        if (d.args.size() != 2) {
          Error(d.pos, "@setting takes a name and a value");
          continue;
        }
        std::string name = d.args[0].text;
        if (name.size() > 2 && name.front() == '#' && name.back() == '#') name = name.substr(1, name.size() - 2);
        settings.push_back(name);
        settings.push_back(d.args[1].text);
      } else if (n == "component") {
        if (d.args.empty() || d.args.size() > 2 || (d.args.size() == 2 && !ParseInt64(d.args[1].text))) {
          Error(d.pos,
                "@component takes a name and, unless it is computed from the component's files, a size in bytes");
          continue;
        }
        declaredComponents_.push_back({d.args[0].text, d.args.size() == 2 ? d.args[1].text : std::string()});
      } else if (n == "web-media")
        pair(webMedia, 2, "a block name and its descriptor");
      else if (n == "web-file")
        pair(webFiles, 3, "an archive base name, a path inside it and a target sub-folder");
      else if (n == "header")
        headerNames_.push_back(d);
      else
        Error(d.pos, "unknown directive @" + n);
    }
    p_.pluginStatements = plugins;
    p_.buildSettings = HashedList(settings);
    p_.webMedia = webMedia;
    p_.webMediaFileMap = HashedList(webFiles);
  }

  // The recording statements whose headers are named here, each with the "@header" line
  // written right before it (the nearest one above it in the same file, below the statement
  // before it).
  std::vector<HeaderRequest> HeaderRequests() {
    std::vector<HeaderRequest> requests;
    std::vector<bool> used(headerNames_.size());
    for (size_t i = 0; i < out_.size(); ++i) {
      const Compiled& c = out_[i];
      const int previousLine = i > 0 && out_[i - 1].pos.file == c.pos.file ? out_[i - 1].pos.line : 0;
      for (size_t k = 0; k < headerNames_.size(); ++k) {
        const SourceDirective& d = headerNames_[k];
        if (used[k] || d.pos.file != c.pos.file || d.pos.line >= c.pos.line || d.pos.line <= previousLine) continue;
        used[k] = true;
        if (c.disabled || !TakesDerivedHeader(c.name)) {
          Error(d.pos,
                "@header names the recording statement on a following line (Write Registry, Create Folder, "
                "Delete Files, Copy/Move Local Files, Set Environment, Edit INI File, Control Service, Create ODBC "
                "DSN, the shortcut and file type statements)");
          continue;
        }
        requests.push_back({int32_t(i), c.name, c.params, c.pos, d.value, d.pos});
      }
      if (!c.disabled && TakesDerivedHeader(c.name) && (requests.empty() || requests.back().index != int32_t(i)))
        requests.push_back({int32_t(i), c.name, c.params, c.pos, std::string(), SourcePos{}});
    }
    for (size_t k = 0; k < headerNames_.size(); ++k)
      if (!used[k]) Error(headerNames_[k].pos, "@header is not followed by a recording statement");
    return requests;
  }

  // ---- statements -----------------------------------------------------------------------
  void Statement(const SourceStatement& st) {
    Compiled c{st.name, st.disabled, {}, {}, st.pos};
    const StatementInfo* info = FindStatement(st.name);
    const bool plugin = pluginNames_.count(st.name) != 0;
    if (!info && !plugin) {
      const StatementInfo* near = FindStatementNoCase(st.name);
      Error(st.pos,
            near ? "unknown statement \"" + st.name + "\" (statement names are case-sensitive: \"" + near->name + "\")"
                 : "unknown statement \"" + st.name + "\" (declare plug-in statements with @plugin)");
      return;
    }
    std::vector<SourceToken> tokens = st.tokens;
    bool positional = true;
    for (const auto& t : tokens) positional = positional && t.index == 0;
    if (positional && IsCondition(st.name))
      if (!Condition(st, tokens)) return;
    if (positional && st.name == "Set Variable" && tokens.size() >= 2 && !tokens[0].quoted &&
        tokens[0].text == "persistent") {
      tokens.erase(tokens.begin());
      tokens[0].text += "$VESK$VESK$TRUE";
    }
    if (positional && st.name == "Web Media Block" && tokens.size() > 2) {
      // several URLs: one a line, as the engine splits the expanded parameter
      for (size_t k = 2; k < tokens.size(); ++k) tokens[1].text += "$NEWLINE$" + tokens[k].text;
      tokens.resize(2);
    }
    if (st.name == "Install Files") {
      InstallFilesRequest request;
      if (!ReadInstallFilesTokens(st, tokens, request, errors_)) return;
      request.statement = int32_t(out_.size());
      if (!st.disabled) installs_.push_back(std::move(request));
    }
    // "Install Service" carries its program: parameter 1 names it on the build machine, and
    // the statement gets a command header with that file like "Install Files"
    if (st.name == "Install Service" && !st.disabled) {
      InstallFilesRequest request;
      request.statement = int32_t(out_.size());
      request.pos = st.pos;
      int next = 1;
      for (const auto& t : tokens) {
        int n = t.index ? t.index : next;
        next = n + 1;
        if (n == 1 && !t.text.empty()) request.sources.push_back(t);
      }
      installs_.push_back(std::move(request));
    }

    // "Install ODBC Driver" carries its driver (parameter 2) and setup library (parameter 3),
    // "Install Assembly" its assemblies (parameter 1), each under a command header of its own
    if ((st.name == "Install ODBC Driver" || st.name == "Install Assembly") && !st.disabled)
      installs_.push_back(CarriedFiles(st, tokens, int32_t(out_.size())));

    // place the tokens: positional ones follow the last explicit number
    int next = 1;
    std::vector<bool> given, quoted;
    for (const auto& t : tokens) {
      int n = t.index ? t.index : next;
      next = n + 1;
      if (size_t(n) > c.params.size()) {
        c.params.resize(size_t(n));
        c.columns.resize(size_t(n), st.pos.column);
        given.resize(size_t(n));
        quoted.resize(size_t(n));
      } else if (given[size_t(n) - 1]) {
        Error(st.pos, t.column, "parameter " + std::to_string(n) + " is given twice");
        return;
      }
      given[size_t(n) - 1] = true;
      quoted[size_t(n) - 1] = t.quoted;
      c.params[size_t(n) - 1] = t.text;
      c.columns[size_t(n) - 1] = t.column;
    }
    if (plugin && !PluginLibraryParameter(st, c)) return;
    if (!CodedParameter(info, st, c, quoted)) return;
    int count = info ? (info->parameters >= 0 ? info->parameters : kPaddedParameters) : int(c.params.size());
    if (int(c.params.size()) > count) {
      Error(st.pos, c.columns[size_t(count)],
            "\"" + st.name + "\" takes " + std::to_string(count) + " parameter" + (count == 1 ? "" : "s"));
      return;
    }
    c.params.resize(size_t(count));
    c.columns.resize(size_t(count), st.pos.column);
    for (size_t k = 0; k < c.params.size(); ++k) {
      if (EqualsNoCase(c.params[k], "$DOLLAR$") || EqualsNoCase(c.params[k], "$WILD_DOLLAR$"))
        Error(st.pos, c.columns[k],
              "the parameter \"" + c.params[k] + "\" cannot be stored (the engine reads it as \"$\")");
    }
    if (st.name == "Set Environment" && !st.disabled) PathSeparatorWarning(st, c);
    if (info && !plugin && !st.disabled) {
      // a parameter the statement cannot do without, left out: reported at the end of the
      // statement's text
      for (const auto& p : info->Parameters()) {
        size_t k = size_t(p.number) - 1;
        // a parameter written empty on purpose ("") is the author's choice
        bool written = k < given.size() && given[k];
        if (!p.required || k >= c.params.size() || written || !c.params[k].empty()) continue;
        Error(
            st.pos, st.endColumn,
            "\"" + st.name + "\" needs parameter " + std::to_string(p.number) + " (" + p.name + ": " + p.meaning + ")");
        break;
      }
      if (info->implemented && std::string(info->family) == "accounts, shares and access control" &&
          !notUndoneWarned_) {
        notUndoneWarned_ = true;
        Warning(st.pos, "\"" + st.name +
                            "\" acts at once and is not undone at uninstall: users, groups, shares and access lists "
                            "that the setup creates or changes stay (warned once per script)");
      }
      if (!info->implemented && unimplementedWarned_.insert(st.name).second)
        Warning(st.pos, "\"" + st.name +
                            "\" is not carried out by the engine yet: the setup passes over it (warned once per "
                            "statement name)");
    }
    out_.push_back(std::move(c));
  }

  // The engine adds a "Set Environment" text to an existing list as written: a PATH entry
  // without its ";" would run into the neighbouring one ("C:\WindowsC:\App\bin").
  void PathSeparatorWarning(const SourceStatement& st, const Compiled& c) {
    auto param = [&](size_t k) { return k < c.params.size() ? c.params[k] : std::string(); };
    const std::string value = param(1), mode = param(2), placement = param(3);
    if (!EqualsNoCase(param(0), "PATH") || value.empty() || mode == "2" || placement == "2") return;
    const bool prepends = placement == "0";
    if (prepends ? value.back() == ';' : value.front() == ';') return;
    Warning(st.pos, std::string("\"Set Environment\" ") + (prepends ? "puts \"" : "appends \"") + value +
                        "\" into PATH without a separator: the engine adds the text as written, so it would run "
                        "into the neighbouring entry; " +
                        (prepends ? "end the text with \";\" (\"" + value + ";\")"
                                  : "begin the text with \";\" (\";" + value + "\")"));
  }

  // A readable word of a coded parameter becomes its code; an unquoted text that is neither
  // a word nor a code is an error (a Boolean parameter takes any text, as the engine reads it).
  bool CodedParameter(const StatementInfo* info, const SourceStatement& st, Compiled& c,
                      const std::vector<bool>& quoted) {
    if (!info) return true;
    for (const auto& p : info->Parameters()) {
      size_t k = size_t(p.number) - 1;
      if (p.words.empty() || k >= c.params.size() || quoted[k] || IsCondition(st.name)) continue;
      std::string& text = c.params[k];
      auto it = std::find_if(p.words.begin(), p.words.end(), [&](const CodeWord& w) { return text == w.word; });
      if (it != p.words.end()) {
        text = it->code;
      } else if (p.kind == ParameterKind::kCode && !text.empty() && !ParseInt64(text)) {
        std::string names;
        for (const auto& w : p.words) names += std::string(w.word) + ", ";
        Error(st.pos, c.columns[k],
              "unknown " + p.name + " \"" + text + "\" (" + names + "or its code " + p.words.front().code + " to " +
                  p.words.back().code + ")");
        return false;
      }
    }
    return true;
  }

  // Parameter 2 of a plug-in statement whose library is declared is the library's file name.
  bool PluginLibraryParameter(const SourceStatement& st, Compiled& c) {
    for (const auto& d : pluginDeclarations_) {
      if (d.name != st.name || d.library.empty()) continue;
      if (c.params.size() < 2) {
        c.params.resize(2);
        c.columns.resize(2, st.pos.column);
      }
      if (!c.params[1].empty() && !EqualsNoCase(c.params[1], d.FileName())) {
        Error(st.pos, c.columns[1],
              "\"" + st.name + "\" is carried out by " + d.FileName() + " (@plugin), not by " + c.params[1]);
        return false;
      }
      c.params[1] = d.FileName();
    }
    return true;
  }

  static bool IsCondition(const std::string& name) {
    return name == "If" || name == "Else If" || name == "While" || name == "Until";
  }

  // [not] NAME OP [VALUE [NEGATE]]: the comparison by name, "not" for the negation flag.
  bool Condition(const SourceStatement& st, std::vector<SourceToken>& tokens) {
    bool negate = false;
    if (!tokens.empty() && !tokens[0].quoted && tokens[0].text == "not") {
      negate = true;
      tokens.erase(tokens.begin());
    }
    if (tokens.size() >= 2 && !tokens[1].quoted) {
      const auto& words = ComparisonWords();
      auto it = std::find_if(words.begin(), words.end(), [&](const CodeWord& w) { return tokens[1].text == w.word; });
      if (it != words.end()) {
        tokens[1].text = it->code;
      } else if (!(tokens[1].text.size() == 1 && tokens[1].text[0] >= '0' && tokens[1].text[0] <= '6')) {
        Error(st.pos, tokens[1].column,
              "unknown comparison \"" + tokens[1].text +
                  "\" (equals, contains, greater-than, contains-ignore-case, equals-ignore-case, defined, "
                  "newer-than, or a code 0 to 6)");
        return false;
      }
    }
    if (negate) {
      if (tokens.size() > 3) {
        Error(st.pos, tokens[3].column, "\"not\" and a negation parameter cannot both be given");
        return false;
      }
      tokens.resize(3);
      for (auto& t : tokens)
        if (t.column == 0) t.column = st.pos.column;
      tokens.push_back(SourceToken{"TRUE", st.pos.column, false, 0});
    } else if (tokens.size() == 3 || (tokens.size() == 2 && tokens[1].text == "5")) {
      tokens.resize(3);
      tokens.push_back(SourceToken{"FALSE", st.pos.column, false, 0});
    }
    return true;
  }

  // ---- the lists ------------------------------------------------------------------------
  static std::string KeyFor(uint64_t seed) {
    // a GUID-shaped text from a 64-bit mix of the seed
    auto mix = [](uint64_t x) {
      x ^= x >> 33;
      x *= 0xff51afd7ed558ccdull;
      x ^= x >> 33;
      x *= 0xc4ceb9fe1a85ec53ull;
      x ^= x >> 33;
      return x;
    };
    uint64_t a = mix(seed * 2 + 1), b = mix(seed * 2 + 2);
    char buf[64];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%04X-%012llX}", unsigned(a >> 32), unsigned((a >> 16) & 0xFFFF),
                  unsigned(a & 0xFFFF), unsigned(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    return buf;
  }

  void Pool() {
    // keys occur nowhere else in the pool, letter case ignored
    std::unordered_set<std::string> lines;
    for (const auto& c : out_)
      for (const auto& p : c.params) lines.insert(ToLowerAZ(p));
    TextList names, keys, pool, flags, sources, media;
    uint64_t seed = 0;
    for (const auto& c : out_) {
      std::string key;
      do {
        key = KeyFor(seed++);
      } while (!lines.insert(ToLowerAZ(key)).second);
      names.push_back(c.name);
      keys.push_back(key);
      flags.push_back(c.disabled ? "C" : "");
      sources.push_back(c.pos.file + "*" + std::to_string(c.pos.line - 1));
      media.push_back(std::string());
      pool.push_back(key);
      for (const auto& p : c.params) pool.push_back(p);
    }
    p_.names = HashedList(std::move(names));
    p_.keys = HashedList(std::move(keys));
    p_.pool = HashedList(std::move(pool));
    p_.flags = HashedList(std::move(flags));
    p_.sourceLocations = HashedList(std::move(sources));
    p_.mediaLocations = HashedList(std::move(media));
  }

  // What the engine checks when it loads the script, checked here with the engine's own code;
  // every error it finds, not only the first that stops the engine.
  void Verify() {
    CompiledScript script(p_);
    TextList states;
    std::set<std::pair<std::string, int>> reported;  // a statement's first error is enough
    for (const auto& e : errors_) reported.insert({e.pos.file, e.pos.line});
    for (const VerifyResult& r : VerifyScriptAll(script, states)) {
      if (r.index >= 0 && size_t(r.index) < out_.size()) {
        const Compiled& c = out_[size_t(r.index)];
        if (!reported.insert({c.pos.file, c.pos.line}).second) continue;
        int column = (r.parameter > 0 && size_t(r.parameter) <= c.columns.size()) ? c.columns[size_t(r.parameter) - 1]
                                                                                  : c.pos.column;
        Error(c.pos, column, Printable(r.message));
      } else {
        Error(Unbalanced(), Printable(r.message));
      }
    }
  }

  // The branches of "If" blocks: "Else If" and "Else" only inside one, nothing after "Else".
  void Blocks() {
    struct Open {
      const Compiled* opener;
      const Compiled* otherwise;  // its "Else", once seen
    };
    std::vector<Open> open;
    const Compiled* at = nullptr;
    auto where = [&](const Compiled* c) {
      return (c->pos.file == at->pos.file ? std::string() : c->pos.file + " ") + "line " + std::to_string(c->pos.line);
    };
    for (const Compiled& c : out_) {
      at = &c;
      if (c.disabled) continue;
      const std::string& n = c.name;
      if (n == "If" || n == "While" || n == "Repeat" || n == "Wizard Loop") {
        open.push_back({&c, nullptr});
      } else if (n == "End" || n == "Wend" || n == "Until") {
        if (!open.empty()) open.pop_back();
      } else if (n == "Else" || n == "Else If") {
        if (open.empty() || open.back().opener->name != "If") {
          Error(c.pos, "\"" + n + "\" outside an \"If\" block" +
                           (open.empty() ? std::string()
                                         : " (inside the \"" + open.back().opener->name + "\" of " +
                                               where(open.back().opener) + ")"));
        } else if (open.back().otherwise) {
          Error(c.pos, "\"" + n + "\" after the \"Else\" of " + where(open.back().otherwise) +
                           ": the \"Else\" branch is the last of its \"If\" block");
        } else if (n == "Else") {
          open.back().otherwise = &c;
        }
      }
    }
  }

  // A setup's identity: without a product code it cannot be told from other setups; without
  // a revision code its engine cache and its single-instance marker are shared.
  void IdentityWarnings() {
    const SourcePos top{src_.mainFile, 1, 1};
    if (p_.productCode.empty())
      Warning(top, "no @product-code: the setup cannot tell its own installation from another setup's");
    if (p_.revisionCode.empty())
      Warning(top,
              "no @revision-code: the setup shares its engine cache folder and its single-instance marker "
              "(#SINGLEINSTANCE#) with every other setup without a revision code, so one such setup running blocks "
              "the others");
    for (const char* code : kExampleCodes) {
      if (EqualsNoCase(p_.productCode, code))
        Warning(productCodeAt_,
                "@product-code is the one of the documentation's example: give the product a code "
                "of its own (a new GUID)");
      if (EqualsNoCase(p_.revisionCode, code))
        Warning(revisionCodeAt_,
                "@revision-code is the one of the documentation's example: give this build a code "
                "of its own (a new GUID)");
    }
  }

  // A setup that installs with the engine's own installation engine registers an uninstall
  // command: the cached engine runs the script again with REMOVE=TRUE. A script that never
  // tests REMOVE installs again when the user removes it. (A Windows Installer mode setup
  // leaves the uninstall to its package.)
  void UninstallWarning() {
    bool native = false, removeTested = false;
    const Compiled* installs = nullptr;
    auto is = [](const std::string& parameter, const char* name) {
      std::string n = PlainOrWrappedName(parameter);
      return EqualsNoCase(n.substr(0, n.find('$')), name);  // without the persistence marker
    };
    auto yes = [](const std::string& text) { return EqualsNoCase(text, "TRUE") || text == "-1"; };
    for (const Compiled& c : out_) {
      if (c.disabled || c.params.empty()) continue;
      if (c.name == "Set Variable" && c.params.size() >= 2 && is(c.params[0], "NATIVE_ENGINE"))
        native = native || yes(c.params[1]);
      else if (IsCondition(c.name) && is(c.params[0], "REMOVE"))
        removeTested = true;
      else if (c.name == "Apply Changes" && c.params.size() >= 3 && yes(c.params[2]) && !installs)
        installs = &c;
    }
    if (native && installs && !removeTested)
      Warning(installs->pos,
              "this setup installs with the engine's own installation engine (NATIVE_ENGINE TRUE) and so registers "
              "an uninstall command, which runs this script again with REMOVE=TRUE; the script never tests REMOVE, "
              "so removing the product would install it again. Handle the removal before the installation: "
              "\"If: REMOVE equals TRUE\", \"Apply Changes: \"\" RESULT FALSE TRUE\", \"Terminate with Exit "
              "Code: 0\", \"End\"");
  }

  // "Create File Type" registers each extension as it is written, as a key of
  // HKEY_CLASSES_ROOT: without its leading dot the key names no extension.
  void ExtensionWarnings() {
    for (const Compiled& c : out_) {
      if (c.disabled || c.name != "Create File Type" || c.params.size() < 6) continue;
      for (const std::string& extension : FromCommaText(c.params[5])) {
        if (extension.empty() || extension[0] == '.' || extension.find('$') != std::string::npos) continue;
        SourcePos at = c.pos;
        at.column = c.columns[5];
        Warning(at, "the extension \"" + extension +
                        "\" is written without its leading dot: it would be registered as the key "
                        "HKEY_CLASSES_ROOT\\" +
                        extension + ", which names no extension; write \"." + extension + "\"");
      }
    }
  }

  static std::vector<BuildError> Sorted(std::vector<BuildError> errors) {
    std::stable_sort(errors.begin(), errors.end(), [](const BuildError& a, const BuildError& b) {
      return std::tie(a.pos.file, a.pos.line, a.pos.column) < std::tie(b.pos.file, b.pos.line, b.pos.column);
    });
    return errors;
  }

  static std::string Printable(const std::string& message) {
    std::string m = message;
    for (char& ch : m)
      if (ch == '\r') ch = ' ';
    return m;
  }

  // The statement behind an unbalanced block: the first closer without an opener, or the
  // innermost opener left open.
  SourcePos Unbalanced() const {
    std::vector<size_t> open;
    auto closes = [](const std::string& closer, const std::string& opener) {
      return (closer == "End" && (opener == "If" || opener == "Wizard Loop")) ||
             (closer == "Wend" && opener == "While") || (closer == "Until" && opener == "Repeat");
    };
    for (size_t i = 0; i < out_.size(); ++i) {
      const std::string& n = out_[i].name;
      if (out_[i].disabled) continue;
      if (n == "If" || n == "Wizard Loop" || n == "While" || n == "Repeat") {
        open.push_back(i);
      } else if (n == "End" || n == "Wend" || n == "Until") {
        if (open.empty() || !closes(n, out_[open.back()].name)) return out_[i].pos;
        open.pop_back();
      }
    }
    return open.empty() ? (out_.empty() ? SourcePos{} : out_.back().pos) : out_[open.back()].pos;
  }

  // The component an "If" (or "Else If") block stands for: its condition is a variable that a
  // "Get Component State" of that component set, compared "equals" (letter case of the value
  // ignored or not) with TRUE, not negated. Empty otherwise.
  std::string ComponentTested(const Compiled& c, const std::map<std::string, std::string>& stateVariables) const {
    const TextList& p = c.params;
    if (p.size() < 3 || (p[1] != "0" && p[1] != "4") || !EqualsNoCase(p[2], "TRUE")) return std::string();
    if (p.size() > 3 && EqualsNoCase(p[3], "TRUE")) return std::string();
    auto it = stateVariables.find(ToUpperAZ(PlainOrWrappedName(p[0])));
    return it == stateVariables.end() ? std::string() : it->second;
  }

  // Section 12: the components and their sizes. A component the author gives a size keeps it;
  // every other one, declared by "@component Name" or tested around "Install Files"
  // statements, gets the bytes of the files those statements carry.
  void ComponentSizes(const std::vector<int64_t>& requestBytes) {
    std::map<std::string, std::string> stateVariables;  // upper-cased variable -> component
    std::vector<std::string> open;                      // the component of each open block
    std::map<int32_t, std::string> componentOf;         // statement -> component of its files
    for (size_t i = 0; i < out_.size(); ++i) {
      const Compiled& c = out_[i];
      if (c.disabled) continue;
      const std::string& n = c.name;
      if (n == "Get Component State" && c.params.size() >= 2 && c.params[0].find('$') == std::string::npos)
        stateVariables[ToUpperAZ(PlainOrWrappedName(c.params[1]))] = c.params[0];
      else if (n == "If")
        open.push_back(ComponentTested(c, stateVariables));
      else if (n == "While" || n == "Repeat" || n == "Wizard Loop")
        open.push_back(std::string());
      else if ((n == "Else If" || n == "Else") && !open.empty())
        open.back() = n == "Else" ? std::string() : ComponentTested(c, stateVariables);
      else if ((n == "End" || n == "Wend" || n == "Until") && !open.empty())
        open.pop_back();
      else if (n == "Install Files")
        for (auto it = open.rbegin(); it != open.rend(); ++it)
          if (!it->empty()) {
            componentOf[int32_t(i)] = *it;
            break;
          }
    }
    std::vector<std::pair<std::string, std::string>> sizes = declaredComponents_;
    for (const auto& entry : componentOf) {
      bool known = false;
      for (const auto& d : sizes) known = known || EqualsNoCase(d.first, entry.second);
      if (!known) sizes.push_back({entry.second, std::string()});
    }
    TextList section;
    for (auto& d : sizes) {
      if (d.second.empty()) {
        int64_t total = 0;
        for (size_t r = 0; r < installs_.size() && r < requestBytes.size(); ++r) {
          auto it = componentOf.find(installs_[r].statement);
          if (it != componentOf.end() && EqualsNoCase(it->second, d.first)) total += requestBytes[r];
        }
        d.second = std::to_string(total);
      }
      section.push_back(d.first);
      section.push_back(d.second);
    }
    if (int64_t unassigned = BytesOfNoComponent(requestBytes, componentOf)) {
      section.push_back(kSetupComponent);
      section.push_back(std::to_string(unassigned));
    }
    p_.components = section;
  }

  // The files of "Install Files" statements that belong to no component install with the
  // engine's own component (kSetupComponent), so that the space a wizard shows counts them
  // (a setup without components included).
  int64_t BytesOfNoComponent(const std::vector<int64_t>& requestBytes,
                             const std::map<int32_t, std::string>& componentOf) const {
    int64_t total = 0;
    for (size_t r = 0; r < installs_.size() && r < requestBytes.size(); ++r) {
      int32_t statement = installs_[r].statement;
      if (out_[size_t(statement)].name == "Install Files" && !componentOf.count(statement)) total += requestBytes[r];
    }
    return total;
  }

  const SourceScript& src_;
  std::string mainFolder_;
  std::vector<std::pair<std::string, std::string>> declaredComponents_;  // name, size ("" computed)
  bool lookUpFiles_;
  std::vector<InstallFilesRequest> installs_;
  std::vector<SourceDirective> headerNames_;  // the "@header" lines
  std::vector<DataFile> dataFiles_;
  Payload p_;
  std::vector<Compiled> out_;
  std::unordered_set<std::string> pluginNames_;
  std::vector<PluginDeclaration> pluginDeclarations_;
  std::vector<PluginLibrary> pluginLibraries_;
  std::vector<BuildError> errors_;
  std::vector<BuildError> warnings_;
  std::set<std::string> unimplementedWarned_;
  bool notUndoneWarned_ = false;  // the accounts statements' warning, given once per script
  SourcePos productCodeAt_, revisionCodeAt_;
};

}  // namespace

CompileResult CompileScript(const SourceScript& source, const std::string& mainFolder, bool lookUpFiles) {
  return Compiler(source, mainFolder, lookUpFiles).Run();
}

CompileResult CompileScriptFile(const std::string& path, const SourceReader& read, bool lookUpFiles) {
  size_t slash = path.find_last_of("/\\");
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash ? slash : 1);
  return CompileScript(ParseScriptSource(path, read), folder, lookUpFiles);
}

}  // namespace vornik
