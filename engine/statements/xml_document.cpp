/*
 * Wraps an MSXML DOM document for the XML statements. XmlDocument::Create tries two document
 * classes in turn; Load, the root and child builders and Save then work on that document, and the
 * free Xml functions read and change single elements. Text crosses as ANSI: Bstr turns it into
 * BSTRs and Ansi turns it back, and TextVariant carries file names and attribute values. Save can
 * lay out the white space between elements first, then writes through a temporary file.
 */
#include "engine/statements/xml_document.h"

#include <oleauto.h>

namespace vornik {

namespace {

// The interface and class identifiers (the import libraries of the cross compiler do not
// carry MSXML's).
const IID kIidNode = {0x2933BF80, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const IID kIidDocument = {0x2933BF81, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const IID kIidElement = {0x2933BF86, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const CLSID kDomDocument60 = {0x88D96A05, 0xF192, 0x11D4, {0xA6, 0x5F, 0x00, 0x40, 0x96, 0x32, 0x51, 0xE5}};
const CLSID kDomDocument30 = {0xF5078F32, 0xC551, 0x11D3, {0x89, 0xB9, 0x00, 0x00, 0xF8, 0x1F, 0xE2, 0x21}};

// An owned BSTR.
class Bstr {
 public:
  // Two passes: the first measures the wide length, the second fills the buffer that
  // SysAllocStringLen reserved.
  explicit Bstr(const std::string& ansi) {
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), nullptr, 0);
    b_ = SysAllocStringLen(nullptr, UINT(n));
    if (b_ && n) MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), b_, n);
  }
  Bstr() = default;
  ~Bstr() { SysFreeString(b_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return b_; }
  // Frees the held string first, so reusing the object as an out parameter does not leak the old
  // string.
  BSTR* put() {
    SysFreeString(b_);
    b_ = nullptr;
    return &b_;
  }
  // A null string reads as empty; otherwise the text is converted with the same measure-then-fill
  // passes as the constructor.
  std::string Ansi() const {
    if (!b_) return std::string();
    const int length = int(SysStringLen(b_));
    const int n = WideCharToMultiByte(CP_ACP, 0, b_, length, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    if (n) WideCharToMultiByte(CP_ACP, 0, b_, length, &out[0], n, nullptr, nullptr);
    return out;
  }

 private:
  BSTR b_ = nullptr;
};

// A VARIANT holding a BSTR (for file names and attribute values).
class TextVariant {
 public:
  // text_ is declared before v_, so it is built first; the VARIANT only borrows its BSTR and is
  // never cleared, so the string is freed once, by Bstr.
  explicit TextVariant(const std::string& text) : text_(text) {
    VariantInit(&v_);
    v_.vt = VT_BSTR;
    v_.bstrVal = text_.get();
  }
  // Valid only while this object lives; callers pass a temporary, which lasts to the end of the
  // full expression.
  const VARIANT& get() const { return v_; }

 private:
  Bstr text_;
  VARIANT v_;
};

ComRef<IXMLDOMNode> AsNode(IUnknown* p) {
  ComRef<IXMLDOMNode> node;
  if (p) p->QueryInterface(kIidNode, reinterpret_cast<void**>(node.put()));
  return node;
}

XmlElement AsElement(IUnknown* p) {
  XmlElement e;
  if (p) p->QueryInterface(kIidElement, reinterpret_cast<void**>(e.put()));
  return e;
}

std::vector<ComRef<IXMLDOMNode>> ChildNodes(IXMLDOMNode* parent) {
  std::vector<ComRef<IXMLDOMNode>> out;
  ComRef<IXMLDOMNodeList> list;
  long length = 0;
  // Any failure to get the list or its length gives no children; null items are skipped.
  if (FAILED(parent->get_childNodes(list.put())) || !list || FAILED(list->get_length(&length))) return out;
  for (long k = 0; k < length; ++k) {
    ComRef<IXMLDOMNode> n;
    if (SUCCEEDED(list->get_item(k, n.put())) && n) out.push_back(n);
  }
  return out;
}

DOMNodeType TypeOf(IXMLDOMNode* n) {
  DOMNodeType t = NODE_INVALID;
  n->get_nodeType(&t);
  return t;
}

// Only text nodes count; an empty text node is blank as well, since no character fails the test.
bool IsBlankText(IXMLDOMNode* n) {
  if (TypeOf(n) != NODE_TEXT) return false;
  Bstr text;
  if (FAILED(n->get_text(text.put()))) return false;
  for (const char c : text.Ansi())
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

// An element whose children are elements (and comments, instructions) with at most white
// space between them: its layout may change without changing its content.
bool HasElementContentOnly(IXMLDOMNode* e, const std::vector<ComRef<IXMLDOMNode>>& children) {
  // Example: <a> <b/> </a> qualifies; <a>x<b/></a> does not because of its text, and <a> </a> does
  // not because it has no element.
  bool elements = false;
  for (const auto& c : children) {
    const DOMNodeType t = TypeOf(c.get());
    if (t == NODE_ELEMENT) elements = true;
    if ((t == NODE_TEXT && !IsBlankText(c.get())) || t == NODE_CDATA_SECTION || t == NODE_ENTITY_REFERENCE)
      return false;
  }
  (void)e;
  return elements;
}

// Removes the blank text between children. With indent, it puts a line break and 2 × (level + 1)
// spaces before each child, and a break with 2 × level spaces before the end tag, so a root with
// one child b becomes "<root>\r\n  <b/>\r\n</root>". Elements with mixed content stop the
// recursion and keep their text.
void Layout(IXMLDOMDocument* doc, IXMLDOMNode* e, int level, bool indent) {
  std::vector<ComRef<IXMLDOMNode>> children = ChildNodes(e);
  if (!HasElementContentOnly(e, children)) return;
  std::vector<ComRef<IXMLDOMNode>> kept;
  for (const auto& c : children) {
    ComRef<IXMLDOMNode> removed;
    if (IsBlankText(c.get()))
      e->removeChild(c.get(), removed.put());
    else
      kept.push_back(c);
  }
  auto blank = [&](int depth) {
    ComRef<IXMLDOMText> t;
    doc->createTextNode(Bstr("\r\n" + std::string(size_t(depth) * 2, ' ')).get(), t.put());
    return AsNode(t.get());
  };
  for (const auto& c : kept) {
    if (indent) {
      ComRef<IXMLDOMNode> text = blank(level + 1), added;
      // The VARIANT borrows c without AddRef and is never cleared; c outlives the call.
      VARIANT before;
      VariantInit(&before);
      before.vt = VT_UNKNOWN;
      before.punkVal = c.get();
      e->insertBefore(text.get(), before, added.put());
    }
    if (TypeOf(c.get()) == NODE_ELEMENT) Layout(doc, c.get(), level + 1, indent);
  }
  if (indent) {
    ComRef<IXMLDOMNode> text = blank(level), added;
    e->appendChild(text.get(), added.put());
  }
}

}  // namespace

std::string XmlName(const XmlElement& e) {
  Bstr name;
  if (!e || FAILED(e->get_nodeName(name.put()))) return std::string();
  return name.Ansi();
}

std::string XmlText(const XmlElement& e) {
  Bstr text;
  if (!e || FAILED(e->get_text(text.put()))) return std::string();
  return text.Ansi();
}

bool XmlSetText(const XmlElement& e, const std::string& text) { return SUCCEEDED(e->put_text(Bstr(text).get())); }

// Direct children only, matched on the exact, case-sensitive node name.
std::vector<XmlElement> XmlChildren(const XmlElement& e, const std::string& name) {
  std::vector<XmlElement> out;
  for (const auto& c : ChildNodes(e.get()))
    if (TypeOf(c.get()) == NODE_ELEMENT) {
      XmlElement child = AsElement(c.get());
      if (child && XmlName(child) == name) out.push_back(child);
    }
  return out;
}

bool XmlAttribute(const XmlElement& e, const std::string& name, std::string& value) {
  ComRef<IXMLDOMAttribute> a;
  // Anything but S_OK counts as absent, including other success codes.
  if (e->getAttributeNode(Bstr(name).get(), a.put()) != S_OK || !a) return false;
  Bstr text;
  if (FAILED(a->get_text(text.put()))) return false;
  value = text.Ansi();
  return true;
}

bool XmlSetAttribute(const XmlElement& e, const std::string& name, const std::string& value) {
  return SUCCEEDED(e->setAttribute(Bstr(name).get(), TextVariant(value).get()));
}

bool XmlRemoveAttribute(const XmlElement& e, const std::string& name) {
  return SUCCEEDED(e->removeAttribute(Bstr(name).get()));
}

size_t XmlAttributeCount(const XmlElement& e) {
  ComRef<IXMLDOMNamedNodeMap> map;
  long n = 0;
  if (FAILED(e->get_attributes(map.put())) || !map || FAILED(map->get_length(&n))) return 0;
  return size_t(n);
}

void XmlRemoveAllAttributes(const XmlElement& e) {
  ComRef<IXMLDOMNamedNodeMap> map;
  if (FAILED(e->get_attributes(map.put())) || !map) return;
  // Always removes item 0 and rereads the length; the first failed step ends the loop, so a
  // failing removal cannot keep it spinning.
  for (long n = 0; SUCCEEDED(map->get_length(&n)) && n > 0;) {
    ComRef<IXMLDOMNode> item, removed;
    Bstr name;
    if (FAILED(map->get_item(0, item.put())) || !item || FAILED(item->get_nodeName(name.put()))) return;
    if (map->removeNamedItem(name.get(), removed.put()) != S_OK) return;
  }
}

bool XmlRemoveChild(const XmlElement& parent, const XmlElement& child) {
  ComRef<IXMLDOMNode> removed;
  return SUCCEEDED(parent->removeChild(AsNode(child.get()).get(), removed.put()));
}

std::unique_ptr<XmlDocument> XmlDocument::Create() {
  // kDomDocument60 is tried before kDomDocument30; the first one created wins, and nullptr means
  // neither could be created.
  for (const CLSID* id : {&kDomDocument60, &kDomDocument30}) {
    IXMLDOMDocument* doc = nullptr;
    if (SUCCEEDED(CoCreateInstance(*id, nullptr, CLSCTX_INPROC_SERVER, kIidDocument, reinterpret_cast<void**>(&doc))) &&
        doc) {
      // Synchronous loading, so Load returns with the whole document parsed.
      doc->put_async(VARIANT_FALSE);
      // a document never fetches anything it refers to
      doc->put_resolveExternals(VARIANT_FALSE);
      doc->put_validateOnParse(VARIANT_FALSE);
      return std::unique_ptr<XmlDocument>(new XmlDocument(doc));
    }
  }
  return nullptr;
}

void XmlDocument::KeepWhiteSpace(bool keep) { doc_->put_preserveWhiteSpace(keep ? VARIANT_TRUE : VARIANT_FALSE); }

bool XmlDocument::Load(const std::string& path, bool keepWhiteSpace) {
  KeepWhiteSpace(keepWhiteSpace);
  VARIANT_BOOL ok = VARIANT_FALSE;
  // load can report success while ok stays false, so both must hold.
  return SUCCEEDED(doc_->load(TextVariant(path).get(), &ok)) && ok == VARIANT_TRUE;
}

// The declaration is appended after whatever the document holds, so it comes first only when
// called before NewRoot.
bool XmlDocument::AddDeclaration(const std::string& encoding) {
  ComRef<IXMLDOMProcessingInstruction> pi;
  if (FAILED(doc_->createProcessingInstruction(Bstr("xml").get(),
                                               Bstr("version=\"1.0\" encoding=\"" + encoding + "\"").get(), pi.put())))
    return false;
  ComRef<IXMLDOMNode> added;
  return SUCCEEDED(doc_->appendChild(AsNode(pi.get()).get(), added.put()));
}

XmlElement XmlDocument::Root() const {
  XmlElement root;
  // No root reads as empty, even when the call returns a success code other than S_OK.
  if (doc_->get_documentElement(root.put()) != S_OK) root.reset();
  return root;
}

XmlElement XmlDocument::NewRoot(const std::string& name) {
  XmlElement e;
  if (FAILED(doc_->createElement(Bstr(name).get(), e.put())) || !e) return XmlElement();
  ComRef<IXMLDOMNode> out;
  XmlElement old = Root();
  // An existing root is replaced in place, so the document keeps a single root.
  HRESULT hr = old ? doc_->replaceChild(AsNode(e.get()).get(), AsNode(old.get()).get(), out.put())
                   : doc_->appendChild(AsNode(e.get()).get(), out.put());
  return SUCCEEDED(hr) ? e : XmlElement();
}

XmlElement XmlDocument::Append(const XmlElement& parent, const std::string& name) {
  XmlElement e;
  if (FAILED(doc_->createElement(Bstr(name).get(), e.put())) || !e) return XmlElement();
  ComRef<IXMLDOMNode> out;
  return SUCCEEDED(parent->appendChild(AsNode(e.get()).get(), out.put())) ? e : XmlElement();
}

bool XmlDocument::RemoveRoot() {
  XmlElement old = Root();
  if (!old) return true;
  ComRef<IXMLDOMNode> out;
  return SUCCEEDED(doc_->removeChild(AsNode(old.get()).get(), out.put()));
}

bool XmlDocument::Save(const std::string& path, int format) {
  // Format 1 strips the blank text between elements and 2 also indents; the change stays in the
  // document after saving.
  if (format == 1 || format == 2) {
    XmlElement root = Root();
    if (root) Layout(doc_.get(), AsNode(root.get()).get(), 0, format == 2);
  }
  // The folder is the text before the last \, / or :. "C:\x.xml" gives "C:", which gets a
  // backslash below, and a bare name gives ".".
  std::string folder = path.substr(0, path.find_last_of("\\/:") == std::string::npos ? 0 : path.find_last_of("\\/:"));
  if (folder.empty()) folder = ".";
  if (folder.size() == 2 && folder[1] == ':') folder += '\\';
  char temp[MAX_PATH] = {};
  // The temporary file sits in the target's folder, so the move stays on one volume; on failure it
  // is deleted and the target stays as it was.
  if (!GetTempFileNameA(folder.c_str(), "zel", 0, temp)) return false;
  if (SUCCEEDED(doc_->save(TextVariant(temp).get())) &&
      MoveFileExA(temp, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  DeleteFileA(temp);
  return false;
}

}  // namespace vornik
