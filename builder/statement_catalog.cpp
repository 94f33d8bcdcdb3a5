#include "builder/statement_catalog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "formats/text.h"

namespace vornik {

namespace catalog_data {
extern const StatementInfo kCatalog[];
extern const size_t kCatalogSize;
}  // namespace catalog_data

namespace {

ParameterKind ParseKind(const std::string& word) {
  static const std::unordered_map<std::string, ParameterKind> kinds = {
      {"text", ParameterKind::kText},    {"var", ParameterKind::kVariable}, {"path", ParameterKind::kPath},
      {"bool", ParameterKind::kBoolean}, {"num", ParameterKind::kNumber},   {"code", ParameterKind::kCode},
      {"list", ParameterKind::kList}};
  auto it = kinds.find(word);
  if (it == kinds.end()) throw std::logic_error("statement catalog: unknown parameter kind " + word);
  return it->second;
}

// One "N name kind[!] meaning [{word=code,...}]" line; the words point into the catalog's
// static text, kept alive by a table of their own.
ParameterInfo ParseParameter(const std::string& line) {
  static std::vector<std::unique_ptr<std::string>> texts;
  ParameterInfo p;
  size_t a = line.find(' '), b = line.find(' ', a + 1), c = line.find(' ', b + 1);
  if (c == std::string::npos) throw std::logic_error("statement catalog: malformed parameter " + line);
  p.number = std::stoi(line.substr(0, a));
  p.name = line.substr(a + 1, b - a - 1);
  for (char& ch : p.name)
    if (ch == '-') ch = ' ';
  std::string kind = line.substr(b + 1, c - b - 1);
  p.required = !kind.empty() && kind.back() == '!';
  if (p.required) kind.pop_back();
  p.kind = ParseKind(kind);
  p.meaning = line.substr(c + 1);
  size_t brace = p.meaning.rfind(" {");
  if (brace != std::string::npos && p.meaning.back() == '}') {
    std::string list = p.meaning.substr(brace + 2, p.meaning.size() - brace - 3);
    p.meaning.erase(brace);
    size_t from = 0;
    while (from <= list.size()) {
      size_t comma = list.find(',', from);
      std::string entry = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
      size_t eq = entry.rfind('=');
      texts.push_back(std::make_unique<std::string>(entry.substr(0, eq)));
      const char* word = texts.back()->c_str();
      texts.push_back(std::make_unique<std::string>(entry.substr(eq + 1)));
      p.words.push_back(CodeWord{word, texts.back()->c_str()});
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
  }
  return p;
}

struct Parsed {
  std::vector<const StatementInfo*> all;
  std::unordered_map<std::string, const StatementInfo*> byName;
  std::unordered_map<const StatementInfo*, std::vector<ParameterInfo>> parameters;
};

const Parsed& Catalog() {
  static const Parsed parsed = [] {
    Parsed p;
    for (size_t i = 0; i < catalog_data::kCatalogSize; ++i) {
      const StatementInfo* s = &catalog_data::kCatalog[i];
      p.all.push_back(s);
      p.byName.emplace(s->name, s);
      std::vector<ParameterInfo>& params = p.parameters[s];
      std::istringstream lines(s->parameterText);
      for (std::string line; std::getline(lines, line);)
        if (!line.empty()) params.push_back(ParseParameter(line));
    }
    return p;
  }();
  return parsed;
}

std::string KindText(const ParameterInfo& p) {
  std::string text = KindName(p.kind);
  if (p.required) text += ", required";
  return text;
}

std::string WordsText(const ParameterInfo& p, const char* quote) {
  std::string text;
  for (const auto& w : p.words) text += (text.empty() ? "" : ", ") + std::string(quote) + w.word + quote + " " + w.code;
  return text;
}

// The usage line: "Name: p1 p2 ..." with the parameters' names.
std::string Usage(const StatementInfo& s, const std::vector<ParameterInfo>& params) {
  // "Install Files" is written in its source form: the builder turns it into the parameters below
  if (std::strcmp(s.name, "Install Files") == 0) {
    std::string line = "Install Files: SOURCE... to FOLDER [recursive]";
    for (const auto& p : params)
      if (p.number > 3) {
        std::string word = p.name;
        for (char& ch : word)
          if (ch == ' ') ch = '-';
        line += " [" + word + "]";
      }
    return line;
  }
  std::string line = s.name;
  if (params.empty()) return line;
  line += ":";
  int next = 1;
  for (const auto& p : params) {
    std::string name = p.name;
    for (char& ch : name)
      if (ch == ' ') ch = '-';
    line += " " + (p.number == next ? std::string() : std::to_string(p.number) + "=") + name;
    next = p.number + 1;
  }
  return line;
}

std::string Cell(std::string text) {
  std::string out;
  for (char ch : text) {
    if (ch == '|') out += '\\';
    out += ch;
  }
  return out;
}

}  // namespace

const std::vector<ParameterInfo>& StatementInfo::Parameters() const { return Catalog().parameters.at(this); }

const std::vector<const StatementInfo*>& AllStatements() { return Catalog().all; }

const StatementInfo* FindStatement(std::string_view name) {
  const auto& byName = Catalog().byName;
  auto it = byName.find(std::string(name));
  return it == byName.end() ? nullptr : it->second;
}

const StatementInfo* FindStatementNoCase(std::string_view name) {
  for (const StatementInfo* s : AllStatements())
    if (EqualsNoCase(name, s->name)) return s;
  return nullptr;
}

const ParameterInfo* FindParameter(const StatementInfo& statement, int number) {
  for (const auto& p : Catalog().parameters.at(&statement))
    if (p.number == number) return &p;
  return nullptr;
}

const char* KindName(ParameterKind kind) {
  switch (kind) {
    case ParameterKind::kText:
      return "text";
    case ParameterKind::kVariable:
      return "variable name";
    case ParameterKind::kPath:
      return "path";
    case ParameterKind::kBoolean:
      return "Boolean";
    case ParameterKind::kNumber:
      return "number";
    case ParameterKind::kCode:
      return "code";
    case ParameterKind::kList:
      return "list";
  }
  return "text";
}

const std::vector<CodeWord>& ComparisonWords() { return FindParameter(*FindStatement("If"), 2)->words; }

std::string StatementListText() {
  std::string out;
  const char* family = "";
  for (const StatementInfo* s : AllStatements()) {
    if (std::strcmp(family, s->family) != 0) {
      family = s->family;
      out += std::string(out.empty() ? "" : "\n") + "== " + family + "\n";
    }
    const std::vector<ParameterInfo>& params = Catalog().parameters.at(s);
    out += "\n" + Usage(*s, params) + (s->implemented ? "" : "    (not carried out by the engine yet)") + "\n";
    out += "    " + std::string(s->summary) + "\n";
    for (const auto& p : params) {
      char head[64];
      std::snprintf(head, sizeof head, "    %2d %-16s ", p.number, p.name.c_str());
      out += head + KindText(p) + ": " + p.meaning;
      if (!p.words.empty()) out += " (" + WordsText(p, "") + ")";
      out += "\n";
    }
  }
  return out;
}

std::string StatementReferenceMarkdown() {
  std::string out =
      "# Statements\n\n"
      "<!-- Generated by zelbuild from its statement catalog (builder/statement_catalog_data.cpp): do not edit.\n"
      "     The build writes it to build/<preset>/docs/statements.md; a test compares it with this file. -->\n\n"
      "Every statement the script language knows, by family, with its parameters as `zelbuild`\n"
      "reads them (the same list as `zelbuild --list-statements`). Parameters are numbered as the\n"
      "engine numbers them; the usage line writes a parameter `N=name` where numbers are skipped.\n"
      "Kinds: *variable name* (NAME, or $NAME$ where the statement allows it), *path* (a file or\n"
      "folder; doubled backslashes collapse), *Boolean* (TRUE in any letter case or -1 is true, anything\n"
      "else false), *number* (a decimal integer), *code* (a number with a meaning; the words listed\n"
      "may be written instead), *text* and *list*. A *required* parameter must be written: the\n"
      "build stops with an error when it is left out. \"Expanded\" means that $NAME$ references are replaced by the\n"
      "variables' values when the statement runs.\n";
  const auto statements = AllStatements();
  if (std::any_of(statements.begin(), statements.end(), [](const StatementInfo* s) { return !s->implemented; }))
    out +=
        "\nA statement marked *not carried out by the engine yet* compiles, with a warning, but does\n"
        "nothing when the setup runs.\n";
  const char* family = "";
  for (const StatementInfo* s : AllStatements()) {
    if (std::strcmp(family, s->family) != 0) {
      family = s->family;
      std::string title = family;
      title[0] = char(std::toupper(static_cast<unsigned char>(title[0])));
      out += "\n## " + title + "\n";
    }
    const std::vector<ParameterInfo>& params = Catalog().parameters.at(s);
    out += "\n### " + std::string(s->name) + "\n\n";
    out += s->summary + std::string(s->implemented ? "" : " *Not carried out by the engine yet.*") + "\n\n";
    out += "`" + Usage(*s, params) + "`\n";
    if (params.empty()) continue;
    out += "\n| # | Parameter | Kind | Meaning |\n|---|---|---|---|\n";
    for (const auto& p : params) {
      std::string meaning = Cell(p.meaning);
      if (!p.words.empty()) meaning += " (" + Cell(WordsText(p, "`")) + ")";
      out += "| " + std::to_string(p.number) + " | " + p.name + " | " + KindText(p) + " | " + meaning + " |\n";
    }
    if (s->example) out += "\nExample:\n\n```\n" + std::string(s->example) + "\n```\n";
  }
  return out;
}

}  // namespace vornik
