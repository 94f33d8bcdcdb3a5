// XML documents through the MSXML DOM that ships with Windows (COM, apartment-threaded on
// the calling thread). Texts are ANSI; MSXML holds them as UTF-16 and writes a file in the
// encoding its declaration names.
#pragma once

#include <windows.h>
// after windows.h
#include <msxml2.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/common/com_ref.h"

namespace vornik {

using XmlElement = ComRef<IXMLDOMElement>;

// One element's view: name, text, attributes and element children.
std::string XmlName(const XmlElement& e);
std::string XmlText(const XmlElement& e);  // all text below it, line feeds as in the document
bool XmlSetText(const XmlElement& e, const std::string& text);
std::vector<XmlElement> XmlChildren(const XmlElement& e, const std::string& name);  // document order
// An attribute's value; false when the element lacks it.
bool XmlAttribute(const XmlElement& e, const std::string& name, std::string& value);
bool XmlSetAttribute(const XmlElement& e, const std::string& name, const std::string& value);
bool XmlRemoveAttribute(const XmlElement& e, const std::string& name);
size_t XmlAttributeCount(const XmlElement& e);
void XmlRemoveAllAttributes(const XmlElement& e);
bool XmlRemoveChild(const XmlElement& parent, const XmlElement& child);

class XmlDocument {
 public:
  // Null when MSXML cannot be created (COM is initialised by the caller).
  static std::unique_ptr<XmlDocument> Create();

  // Whether text keeps its white space (set before a load).
  void KeepWhiteSpace(bool keep);
  // Loads a file; false when it is missing or not well-formed (the document is then empty).
  bool Load(const std::string& path, bool keepWhiteSpace);
  // The declaration processing instruction "xml" with version 1.0 and the encoding.
  bool AddDeclaration(const std::string& encoding);
  XmlElement Root() const;
  // A new element named `name`: the root (replacing the one there), or the last child of
  // `parent`.
  XmlElement NewRoot(const std::string& name);
  XmlElement Append(const XmlElement& parent, const std::string& name);
  bool RemoveRoot();
  // format 0 as is, 1 flat (no white-space nodes between elements), 2 indented by two blanks
  // per level (elements with text of their own keep their content as it is). The document
  // is written to a temporary file beside the target, which then replaces it.
  bool Save(const std::string& path, int format);

 private:
  explicit XmlDocument(IXMLDOMDocument* doc) : doc_(doc) {}
  ComRef<IXMLDOMDocument> doc_;
};

// COM for the calling thread while it lives.
class ComApartment {
 public:
  ComApartment() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComApartment() {
    if (ok_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool ok_;
};

}  // namespace vornik
