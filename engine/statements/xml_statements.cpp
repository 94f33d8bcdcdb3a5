// "Get XML File Settings" and "Edit XML File": element paths of names separated by
// backslashes, the first naming the root element (names compare with letter case). Neither
// statement ever fails the script. A file that exists but does not parse is never saved
// over: "Edit XML File" then leaves it as it is.
#include <windows.h>

#include <utility>

#include "engine/common/bitness.h"
#include "engine/common/file_ops.h"
#include "engine/script/compiled_script.h"
#include "engine/script/statement_text.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"
#include "engine/statements/file_statements.h"
#include "engine/statements/xml_document.h"
#include "formats/comma_text.h"

namespace vornik {

namespace {

TextList SplitPath(const std::string& path) {
  TextList parts;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('\\', start);
    parts.push_back(path.substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

// Line feeds of the document as the script's markers, or as CR LF.
std::string LineFeedsAs(const std::string& text, const std::string& marker) {
  std::string out;
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') continue;
    if (text[k] == '\n')
      out += marker;
    else
      out += text[k];
  }
  return out;
}

// The text of "Get XML File Settings", or nothing where an error leaves the variable as it is.
bool ReadXmlSetting(const std::string& file, const std::string& path, const std::string& attribute,
                    std::string& result) {
  result.clear();
  if (!FileExists(file)) return true;
  ComApartment com;
  std::unique_ptr<XmlDocument> doc = XmlDocument::Create();
  if (!doc || !doc->Load(file, false)) return false;
  const TextList parts = SplitPath(path);
  XmlElement current = doc->Root();
  if (!current || XmlName(current) != parts[0]) return true;
  std::vector<XmlElement> selected{current};
  for (size_t k = 1; k < parts.size(); ++k) {
    std::vector<XmlElement> children = XmlChildren(current, parts[k]);
    if (children.empty()) return true;
    if (k + 1 < parts.size()) {
      current = children.front();
    } else {
      selected.assign(children.rbegin(), children.rend());
    }
  }
  bool first = true;
  for (const XmlElement& e : selected) {
    std::string taken;
    if (!attribute.empty()) {
      if (!XmlAttribute(e, attribute, taken)) continue;
    } else {
      taken = LineFeedsAs(XmlText(e), "$NEWLINE$");
    }
    if (!first) result += "$NEWLINE$";
    result += taken;
    first = false;
  }
  return true;
}

void GetXmlFileSettings(const CompiledScript& s, int32_t i) {
  FsRedirectionOff redirection;
  const std::string origin = ActionOrigin(s, i), name = RawParameter(s, i, 1);
  DefineFirst(name, origin);
  const std::string file = ExpandPathText(ExpandedParameter(s, i, 2));
  const std::string path = ExpandPathText(ExpandedParameter(s, i, 3));
  std::string result;
  if (ReadXmlSetting(file, path, ExpandedParameter(s, i, 4), result)) AssignVariable(name, result, origin);
}

struct XmlEdit {
  std::string file, encoding, path, text;
  int format = 0, operation = 0;
  TextList attributes;  // pairs "name,value", still to be expanded
  bool all = false, keepWhiteSpace = false, backup = false;
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs AttributePairs(const TextList& list) {
  Pairs pairs;
  for (const std::string& item : list) {
    TextList pair = FromCommaText(item);
    if (pair.empty()) continue;
    pairs.emplace_back(ExpandVariables(pair[0]), pair.size() > 1 ? ExpandVariables(pair[1]) : std::string());
  }
  return pairs;
}

// Operations 2 and 3: the child's text and exactly the listed attributes with their values.
bool Matches(const XmlElement& e, const std::string& text, const Pairs& attributes) {
  if (LineFeedsAs(XmlText(e), "\r\n") != text) return false;
  if (XmlAttributeCount(e) != attributes.size()) return false;
  for (const auto& [name, value] : attributes) {
    std::string has;
    if (!XmlAttribute(e, name, has) || has != value) return false;
  }
  return true;
}

// The first free name of the form file.backup. N.
void BackUp(const std::string& file) {
  for (int n = 0; n < 100000; ++n) {
    const std::string copy = file + ".backup. " + std::to_string(n);
    if (GetFileAttributesA(copy.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    CopyFileA(file.c_str(), copy.c_str(), TRUE);
    return;
  }
}

void EditXml(const XmlEdit& edit) {
  ComApartment com;
  std::unique_ptr<XmlDocument> doc = XmlDocument::Create();
  if (!doc) return;
  if (GetFileAttributesA(edit.file.c_str()) != INVALID_FILE_ATTRIBUTES) {
    if (!FileExists(edit.file)) return;  // a folder of that name
    if (edit.backup) BackUp(edit.file);
    if (!doc->Load(edit.file, edit.keepWhiteSpace)) return;  // kept as it is: nothing of it is lost
  } else {
    doc->KeepWhiteSpace(edit.keepWhiteSpace);
    doc->AddDeclaration(edit.encoding);
  }
  const int op = edit.operation;
  const TextList parts = SplitPath(edit.path);
  XmlElement root = doc->Root();
  const bool rootFits = root && XmlName(root) == parts[0];
  if (!rootFits) {
    if (op == 1 || op == 3 || op == 4) return;
    root = doc->NewRoot(parts[0]);
    if (!root) return;
  }
  const Pairs attributes = AttributePairs(edit.attributes);
  std::vector<XmlElement> targets;
  if (parts.size() == 1) {
    if (op == 3) {
      doc->RemoveRoot();
      doc->Save(edit.file, edit.format);
      return;
    }
    targets.push_back(root);
  }
  XmlElement current = root;
  for (size_t k = 1; k < parts.size(); ++k) {
    const bool last = k + 1 == parts.size();
    std::vector<XmlElement> children = XmlChildren(current, parts[k]);
    XmlElement candidate;
    if (last && op == 3) {
      for (auto c = children.rbegin(); c != children.rend(); ++c)
        if (Matches(*c, edit.text, attributes)) {
          XmlRemoveChild(current, *c);
          if (!edit.all) break;
        }
      break;
    }
    if (last && op == 2) {
      if (edit.all)
        for (const XmlElement& c : children)
          if (Matches(c, edit.text, attributes)) return;
    } else {
      // scanned from the last child: without "all" the last one in document order is taken,
      // with it every one is a target and the walk goes on below the first
      for (auto c = children.rbegin(); c != children.rend(); ++c) {
        candidate = *c;
        if (last) targets.push_back(*c);
        if (!edit.all) break;
      }
    }
    if (!candidate) {
      if (op == 1 || op == 3 || op == 4) break;
      candidate = doc->Append(current, parts[k]);
      if (!candidate) return;
      if (last) targets.push_back(candidate);
    }
    current = candidate;
  }
  for (const XmlElement& e : targets) {
    if (!edit.text.empty() && op != 3 && op != 4) XmlSetText(e, edit.text);
    if (op == 4 && attributes.empty()) XmlRemoveAllAttributes(e);
    for (const auto& [name, value] : attributes) {
      std::string has;
      if (XmlAttribute(e, name, has)) {
        if (op == 3 || op == 4)
          XmlRemoveAttribute(e, name);
        else if (op != 2)
          XmlSetAttribute(e, name, value);
      } else if (op == 0 || op == 2) {
        XmlSetAttribute(e, name, value);
      }
    }
  }
  if (!doc->Save(edit.file, edit.format)) return;
  if (edit.format != 0 && !edit.keepWhiteSpace) {
    std::unique_ptr<XmlDocument> again = XmlDocument::Create();
    if (again && again->Load(edit.file, false)) again->Save(edit.file, edit.format);
  }
}

void EditXmlFile(const CompiledScript& s, int32_t i) {
  FsRedirectionOff redirection;
  XmlEdit edit;
  edit.file = ExpandPathText(ExpandedParameter(s, i, 1));
  edit.encoding = RawParameter(s, i, 2);
  edit.format = ToInt32Def(RawParameter(s, i, 3), 0);
  edit.path = ExpandPathText(ExpandedParameter(s, i, 4));
  edit.text = ExpandedParameter(s, i, 5);
  edit.attributes = FromCommaText(RawParameter(s, i, 6));
  edit.operation = ToInt32Def(RawParameter(s, i, 7), -1);
  edit.all = BoolParameter(s, i, 8);
  edit.keepWhiteSpace = BoolParameter(s, i, 9);
  edit.backup = BoolParameter(s, i, 10);
  if (edit.operation < 0 || edit.operation > 4) return;
  try {
    EditXml(edit);
  } catch (...) {
    // every failure is ignored: the file stays as far as it was saved
  }
}

}  // namespace

void RegisterXmlStatements() {
  RegisterReadingStatement("Get XML File Settings", GetXmlFileSettings);
  RegisterStatement("Edit XML File", EditXmlFile);
}

}  // namespace vornik
