#include "builder/dialogs.h"

#include <algorithm>
#include <filesystem>
#include <unordered_map>

#include "formats/dialog_rules.h"
#include "formats/form_classes.h"
#include "formats/form_text.h"
#include "formats/text.h"
#include "formats/text_lines.h"

namespace vornik {

namespace fs = std::filesystem;

namespace {

// Drops a leading three-byte byte-order mark, if present.
std::string WithoutBom(std::string_view utf8) {
  if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
  return std::string(utf8);
}

// The text in Windows-1252, line by line; false (with an error) at the first character that
// has no place in it.
bool ToCodePage(std::string_view utf8, const std::string& file, std::vector<BuildError>& errors, std::string& out,
                std::vector<std::string>* lines = nullptr) {
  // Lines are numbered from 1. Utf8LineToCp1252 returns 0 on success, or otherwise the column of
  // the first character it cannot convert.
  std::string text = WithoutBom(utf8);
  LineReader reader(text);
  int lineNo = 0;
  out.clear();
  while (!reader.AtEnd()) {
    std::string line, message;
    ++lineNo;
    // Conversion stops at the first bad line, so later lines are not examined.
    int column = Utf8LineToCp1252(reader.Next(), line, &message);
    if (column != 0) {
      errors.push_back({{file, lineNo, column}, message});
      return false;
    }
    out += line + "\n";
    if (lines) lines->push_back(line);
  }
  return true;
}

// Describes a property value for messages: its text if it has one, otherwise its integer,
// otherwise the number of its type.
std::string ValueText(const FormValue& v) {
  std::string text;
  if (FormValueToText(v, &text)) return text;
  int64_t n = 0;
  if (FormValueToInteger(v, &n)) return std::to_string(n);
  return "a value of type " + std::to_string(int(v.type));
}

// Width and Height (the outer size) or ClientWidth and ClientHeight (the client size).
bool IsFormSizeProperty(std::string_view name) {
  // Matched against kFormSizeProperties without regard to letter case.
  for (std::string_view size : kFormSizeProperties)
    if (EqualsNoCase(name, size)) return true;
  return false;
}

}  // namespace

// Walks the objects with the root first, and index i also indexes positions. It reports names used
// twice (ignoring case), controls of unknown classes, events that do not name a known handler,
// form sizes out of range, and Tags with no meaning for their class.
void CheckDialogForm(const FormObject& form, const FormTextPositions* positions, const std::string& file,
                     std::vector<BuildError>& errors) {
  std::vector<const FormObject*> objects = FlattenFormObjects(form);
  std::unordered_map<std::string, const FormObject*, NoCaseHash, NoCaseEqual> names;
  auto objectPos = [&](size_t i) -> SourcePos {
    if (positions && i < positions->objects.size())
      return {file, int(positions->objects[i].line), int(positions->objects[i].column)};
    return {file, 1, 1};
  };
  auto propertyPos = [&](size_t i, size_t k) -> SourcePos {
    if (positions && i < positions->properties.size() && k < positions->properties[i].size())
      return {file, int(positions->properties[i][k].line), int(positions->properties[i][k].column)};
    // A property with no recorded position is reported at its object.
    return objectPos(i);
  };
  // Binary forms have no text positions, so their messages name the binary file instead.
  const std::string binaryNote = positions ? std::string() : " (in the binary form file)";
  for (size_t i = 0; i < objects.size(); ++i) {
    const FormObject& o = *objects[i];
    const bool root = i == 0;
    const bool designer = EqualsNoCase(o.name, kFormDesignerComponentName);
    std::string who = o.name.empty() ? "an unnamed " + o.className : "\"" + o.name + "\"";
    // The first object with a name keeps it; each later one with the same name, in any letter
    // case, is an error.
    if (!o.name.empty() && !names.emplace(o.name, &o).second)
      errors.push_back({objectPos(i), "a second component named \"" + o.name + "\"" + binaryNote});
    // An unknown class is reported once and its properties are skipped. The root and the designer
    // component are not checked against the class list.
    if (!root && !designer && !IsDialogControlClass(o.className)) {
      errors.push_back({objectPos(i), "unknown control class \"" + o.className + "\" of " + who +
                                          "; docs/script-format.md lists the 44 classes a dialog may hold" +
                                          binaryNote});
      continue;
    }
    // The designer component's properties are not checked.
    if (designer) continue;
    // The root's Tag is judged by the dialog form class, not by its own class name.
    const std::string tagClass = root ? std::string(kDialogFormClass) : o.className;
    for (size_t k = 0; k < o.properties.size(); ++k) {
      const FormProperty& p = o.properties[k];
      if (IsEventPropertyName(p.name)) {
        std::string handler;
        // An event must hold an identifier or a string; any other value is reported through
        // ValueText.
        if (p.value.type != FormValueType::Ident && p.value.type != FormValueType::String) {
          errors.push_back({propertyPos(i, k), "the event " + p.name + " of " + who + " must name a handler, not " +
                                                   ValueText(p.value) + binaryNote});
        } else if (FormValueToText(p.value, &handler) && !IsDialogHandlerName(handler)) {
          errors.push_back({propertyPos(i, k), "unknown event handler \"" + handler + "\" for " + p.name + " of " +
                                                   who + "; docs/script-format.md lists the dialog's handlers" +
                                                   binaryNote});
        }
      } else if (root && IsFormSizeProperty(p.name)) {
        // Only on the root: each of the outer and client sizes must be an integer from
        // kFormSizeMinimum to kFormSizeMaximum.
        int64_t pixels = 0;
        if (!FormValueToInteger(p.value, &pixels) || pixels < kFormSizeMinimum || pixels > kFormSizeMaximum)
          errors.push_back({propertyPos(i, k), "the form's " + p.name + " must be a number of pixels from " +
                                                   std::to_string(kFormSizeMinimum) + " to " +
                                                   std::to_string(kFormSizeMaximum) + ", not " + ValueText(p.value) +
                                                   binaryNote});
      } else if (EqualsNoCase(p.name, "Tag")) {
        int64_t tag = 0;
        // Tag is checked on every object, the root included, and the property name is matched
        // without regard to case.
        if (!FormValueToInteger(p.value, &tag))
          errors.push_back({propertyPos(i, k), "the Tag of " + who + " is not an integer" + binaryNote});
        else if (!IsKnownControlTag(tagClass, tag))
          errors.push_back({propertyPos(i, k), "Tag " + std::to_string(tag) + " has no meaning for " +
                                                   (root ? "the dialog form" : o.className) + " " + who +
                                                   " (known: " + KnownControlTagsText(tagClass) + ")" + binaryNote});
      }
    }
  }
}

// Returns the binary form stream, or an empty string when converting, parsing, checking or writing
// added any error; warnings alone still give bytes. formOut is set only on success.
std::string CompileDialogText(std::string_view utf8, const std::string& file, std::vector<BuildError>& errors,
                              FormObject* formOut) {
  std::string text;
  if (!ToCodePage(utf8, file, errors, text)) return std::string();
  FormObject form;
  FormTextPositions positions;
  try {
    form = ReadFormText(text, &positions);
  } catch (const FormTextError& e) {
    errors.push_back({{file, int(e.Line()), int(e.Column())}, e.Message()});
    return std::string();
  }
  // Only errors added from here on decide the result, so errors already in the shared list do not
  // fail this dialog.
  const size_t before = errors.size();
  CheckDialogForm(form, &positions, file, errors);
  std::string bytes;
  try {
    // Writing still runs after check errors, so writer errors are reported too; the bytes are then
    // dropped below.
    bytes = WriteFormStream(form);
  } catch (const FormStreamError& e) {
    errors.push_back({{file, 1, 1}, e.what()});
  }
  for (size_t i = before; i < errors.size(); ++i)
    if (!errors[i].warning) return std::string();
  if (formOut) *formOut = std::move(form);
  return bytes;
}

// Returns the rules in Windows-1252 with CRLF endings, every line kept as written. Unlike
// CompileDialogText, it returns the text even when parse errors or warnings were added, and gives
// an empty string only when the code page conversion fails.
std::string CompileDialogRules(std::string_view utf8, const std::string& file, const FormObject* form,
                               std::vector<BuildError>& errors) {
  std::string text;
  std::vector<std::string> lines;
  if (!ToCodePage(utf8, file, errors, text, &lines)) return std::string();
  std::unordered_map<std::string, bool, NoCaseHash, NoCaseEqual> components;
  // Without a form, component names are not checked.
  if (form)
    for (const FormObject* o : FlattenFormObjects(*form))
      if (!o->name.empty()) components.emplace(o->name, true);
  std::string out;
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    const int lineNo = int(n) + 1;
    // The line is kept in the output even when it fails to parse.
    out += line + "\r\n";
    if (TrimBlanks(line).empty()) continue;
    DialogRule rule;
    std::string message;
    size_t column = 0;
    if (!ParseDialogRule(line, &rule, &message, &column)) {
      errors.push_back({{file, lineNo, int(column)}, message});
      continue;
    }
    if (form) {
      for (const std::string* c : {&rule.component1, &rule.component2})
        if (!components.count(*c)) {
          // The column is the name's first occurrence at or after index 4, plus one to make it
          // 1-based.
          BuildError w{{file, lineNo, int(line.find(*c, 4)) + 1},
                       "the dialog has no component \"" + *c + "\"; the rule does nothing"};
          w.warning = true;
          errors.push_back(w);
        }
    }
    if (!TrimBlanks(rule.rest).empty()) {
      // rest is the tail of the line, so it starts at size minus its length, plus one; a
      // 30-character line with a 5-character rest gives column 26.
      BuildError w{{file, lineNo, int(line.size() - rule.rest.size()) + 1}, "text after the rule's \";\" is ignored"};
      w.warning = true;
      errors.push_back(w);
    }
  }
  return out;
}

// Compiles the folder's dialogs, each file named in messages as shown plus its relative path.
// result.replaced lists the source files whose content reaches result.files converted.
// result.dialogs counts each dialog read, including ones that then fail.
SupportDialogs CompileSupportDialogs(const std::string& supportFolder, const std::string& shown) {
  SupportDialogs result;
  const fs::path root(supportFolder);
  // every file by its relative path, and by that path in lower case (the engine's file
  // system ignores letter case)
  std::vector<std::string> paths;
  // emplace keeps the first path seen for a lower-case key, so of two files differing only in
  // case, find returns just one.
  std::unordered_map<std::string, std::string> byFolded;
  std::error_code ec;
  // A directory error stops the walk quietly; the files found before it are still used.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::string rel = it->path().lexically_relative(root).generic_string();
    paths.push_back(rel);
    byFolded.emplace(ToLowerAZ(rel), rel);
  }
  auto find = [&](const std::string& rel) -> const std::string* {
    auto it = byFolded.find(ToLowerAZ(rel));
    return it == byFolded.end() ? nullptr : &it->second;
  };
  auto shownName = [&](const std::string& rel) {
    // Adds a / between shown and the path unless shown already ends in a slash or backslash.
    return shown.empty() ? rel : shown + (shown.back() == '/' || shown.back() == '\\' ? "" : "/") + rel;
  };
  auto read = [&](const std::string& rel, std::string& bytes) {
    if (ReadFileBytes((root / rel).string(), bytes)) return true;
    result.errors.push_back({{shownName(rel), 0, 0}, "cannot read the file"});
    return false;
  };
  auto endsWith = [](const std::string& s, std::string_view ext) {
    // At least one character must come before the extension, so a file named only the extension
    // does not match.
    return s.size() > ext.size() && EqualsNoCase(std::string_view(s).substr(s.size() - ext.size()), ext);
  };
  std::set<std::string> rulesUsed;  // relative paths
  // the rules of the dialog whose archive path is `dfm`, from NAME.zelf or NAME.dfm.zelf
  auto rulesOf = [&](const std::string& base, const std::string& dfm, const FormObject* form) {
    const std::string* shortName = find(base + std::string(kDialogRulesExtension));
    const std::string* longName = find(dfm + std::string(kDialogRulesExtension));
    // Having both files is an error. Both are marked used, so the orphan pass below skips them,
    // and no rules are compiled for this dialog.
    if (shortName && longName) {
      rulesUsed.insert({*shortName, *longName});
      result.errors.push_back({{shownName(*shortName), 1, 1},
                               "the dialog has two rules files, this one and \"" + *longName + "\"; keep one"});
      return;
    }
    const std::string* rules = shortName ? shortName : longName;
    std::string bytes;
    // With no rules file, the empty text is still compiled, so each dialog that gets this far
    // receives a rules entry named after its .dfm.
    if (rules) {
      rulesUsed.insert(*rules);
      result.replaced.insert(*rules);
      if (!read(*rules, bytes)) return;
    }
    result.files[dfm + std::string(kDialogRulesExtension)] =
        CompileDialogRules(bytes, rules ? shownName(*rules) : dfm, form, result.errors);
  };
  // Sorting fixes the order of dialogs and their errors, whatever order the directory walk gave.
  std::sort(paths.begin(), paths.end());
  for (const std::string& rel : paths) {
    if (endsWith(rel, kDialogTextExtension)) {
      const std::string base = rel.substr(0, rel.size() - kDialogTextExtension.size());
      const std::string dfm = base + std::string(kDialogFormExtension);
      // A text dialog beside a form file of the same base name, in any case, is skipped with an
      // error; the form file is still handled on its own turn.
      if (const std::string* both = find(dfm)) {
        result.errors.push_back(
            {{shownName(rel), 1, 1},
             "the support folder holds this dialog twice, as text and as \"" + *both + "\"; keep one"});
        continue;
      }
      std::string bytes;
      result.replaced.insert(rel);
      if (!read(rel, bytes)) continue;
      FormObject form;
      std::string compiled = CompileDialogText(bytes, shownName(rel), result.errors, &form);
      ++result.dialogs;
      if (compiled.empty()) {  // its rules are not checked against a dialog that failed
        // Marked used so the orphan pass below does not warn about them.
        for (const std::string& r :
             {base + std::string(kDialogRulesExtension), dfm + std::string(kDialogRulesExtension)})
          if (const std::string* found = find(r)) rulesUsed.insert(*found);
        continue;
      }
      // Stored under the .dfm name, so text dialogs and binary forms reach the archive under the
      // same kind of name.
      result.files[dfm] = std::move(compiled);
      rulesOf(base, dfm, &form);
    } else if (endsWith(rel, kDialogFormExtension)) {
      std::string bytes;
      if (!read(rel, bytes)) continue;
      ++result.dialogs;
      FormObject form;
      try {
        // A binary form gets no entry in result.files and is not marked replaced; only its rules
        // are added.
        form = ReadFormStream(bytes);
      } catch (const FormStreamError& e) {
        result.errors.push_back({{shownName(rel), 1, 1}, std::string("a damaged dialog: ") + e.what()});
        continue;
      }
      CheckDialogForm(form, nullptr, shownName(rel), result.errors);
      rulesOf(rel.substr(0, rel.size() - kDialogFormExtension.size()), rel, &form);
    }
  }
  // rules files without a dialog are checked and kept, converted, where they are
  for (const std::string& rel : paths) {
    // Second pass: rules files that no dialog above claimed.
    if (!endsWith(rel, kDialogRulesExtension) || rulesUsed.count(rel)) continue;
    std::string bytes;
    if (!read(rel, bytes)) continue;
    BuildError w{{shownName(rel), 1, 1}, "a rules file without a dialog beside it"};
    w.warning = true;
    result.errors.push_back(w);
    result.replaced.insert(rel);
    // Stored under its own path, converted; no form is passed, so its component names are not
    // checked.
    result.files[rel] = CompileDialogRules(bytes, shownName(rel), nullptr, result.errors);
  }
  return result;
}

}  // namespace vornik
