// A stand-in of the IIS 7+ writable administration object for the tests, registered in the
// test prefix only (IIS does not run under Wine). It keeps the configuration as a tree of
// elements, saved beside this library ("apphost_config.txt") at every commit and read back
// when a new object is made, and records every call that changes something, and every name
// it refuses, in "apphost_calls.txt". It takes only the sections, elements and attributes
// of "apphost_schema.txt" (the documented schema), with the value types that schema gives:
// a wrong name or type in the library's mapping fails the call and shows in the record.
#include <windows.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/common/wide_text.h"
#include "engine/iis/apphost_interfaces.h"
#include "tests/iis/com_unknown.h"

namespace {

using namespace vornik::apphost;
using vornik::AnsiText;
using vornik::WideText;

HMODULE g_self = nullptr;

// Returns the folder holding this library, with its trailing backslash, by cutting the module path
// after the last '\'; if the path had no backslash, npos + 1 wraps to 0 and the result is empty,
// so the files would be looked up relative to the current folder.
std::string Folder() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(g_self, path, MAX_PATH);
  std::string p(path);
  return p.substr(0, p.find_last_of('\\') + 1);
}

// Opens the record in append mode at every call, so each line is on disk at once and lines from
// every object and process using this library pile up in order; binary mode keeps "\n" as a bare
// LF, which the tests search for.
void Record(const std::string& line) {
  std::ofstream(Folder() + "apphost_calls.txt", std::ios::app | std::ios::binary) << line << "\n";
}

// schema: "section|path|attribute" -> type; every element path
std::map<std::string, std::string> g_attributes;
// Every element path the schema allows, as "section|path": each prefix of each listed path plus
// "section|." for the section element itself, checked before an element is handed out.
std::set<std::string> g_paths;

// Reads the schema only once per process, since a filled attribute map ends it early; each data
// line is four words: section, path, attribute, type.
void LoadSchema() {
  if (!g_attributes.empty()) return;
  std::ifstream in(Folder() + "apphost_schema.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string section, path, attribute, type;
    words >> section >> path >> attribute >> type;
    g_attributes[section + "|" + path + "|" + attribute] = type;
    // Adds each '/'-prefix of the path and finally the whole path: for "a/b/c", at becomes 1
    // ("a"), then 3 ("a/b"), then npos, and substr(0, npos) gives "a/b/c", which also ends the
    // loop.
    for (size_t at = 0; at != std::string::npos;) {
      at = path.find('/', at + 1);
      g_paths.insert(section + "|" + path.substr(0, at));
    }
    g_paths.insert(section + "|.");
  }
}

// One configuration element: children are named child elements, at most one per name through
// GetElementByName, while items are collection entries that may share a name; values keeps every
// attribute as text, and Property gives it its type.
struct Node {
  std::string section, path, name;  // path: the schema path ("." for the section element)
  std::map<std::string, std::string> values;
  std::vector<std::shared_ptr<Node>> children, items;
};
using NodeRef = std::shared_ptr<Node>;

// section + "|" + location path -> the section's element
std::map<std::string, NodeRef> g_config;

// Builds the schema path, not the location: for the section element "." plus "site" gives "site",
// and "site" plus "bindings" gives "site/bindings".
std::string ChildPath(const Node& n, const std::string& name) { return n.path == "." ? name : n.path + "/" + name; }

// Writes one element as a tab-separated "N depth kind name" line, then its "A name value" lines,
// then its children ('c') and items ('i') one level deeper; LoadAll rebuilds the nesting from the
// depths alone.
void Save(std::ostream& out, const Node& n, int depth, char kind) {
  out << "N\t" << depth << "\t" << kind << "\t" << n.name << "\n";
  for (const auto& v : n.values) out << "A\t" << v.first << "\t" << v.second << "\n";
  for (const auto& c : n.children) Save(out, *c, depth + 1, 'c');
  for (const auto& c : n.items) Save(out, *c, depth + 1, 'i');
}

// Rewrites the whole file: each section key on an "S" line followed by its tree from depth 0, in
// the map's sorted key order.
void SaveAll() {
  std::ofstream out(Folder() + "apphost_config.txt", std::ios::trunc | std::ios::binary);
  for (const auto& s : g_config) {
    out << "S\t" << s.first << "\n";
    Save(out, *s.second, 0, 'c');
  }
}

// Replaces the in-memory tree with the saved file; with no file the configuration starts empty.
// stack holds the current node's ancestors, its index being the depth, so stack[0] is the section
// element of the latest "S" line.
void LoadAll() {
  g_config.clear();
  std::ifstream in(Folder() + "apphost_config.txt");
  std::string line;
  std::vector<NodeRef> stack;
  std::string section;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
    if (f.size() >= 2 && f[0] == "S") {
      // The key is "section|location"; only the part before '|' is the section name the nodes
      // carry.
      section = f[1].substr(0, f[1].find('|'));
      stack.clear();
      auto n = std::make_shared<Node>();
      n->section = section;
      n->path = ".";
      g_config[f[1]] = n;
      stack.push_back(n);
    } else if (f.size() >= 4 && f[0] == "N") {
      const size_t depth = size_t(std::stoi(f[1]));
      // Depth 0 only names the section element that the "S" line already made.
      if (depth == 0) {
        stack.back()->name = f[3];
        continue;
      }
      // Drops deeper nodes so that the back is the parent one level up: after nodes at depth 1 and
      // 2, a new depth-1 line resizes to 1, leaving only the section element.
      stack.resize(depth);
      auto n = std::make_shared<Node>();
      n->section = section;
      n->name = f[3];
      n->path = ChildPath(*stack.back(), f[3]);
      (f[2] == "i" ? stack.back()->items : stack.back()->children).push_back(n);
      stack.push_back(n);
    } else if (f.size() >= 2 && f[0] == "A") {
      // An attribute saved with an empty value splits into just two fields, since getline yields
      // no empty last field, so it reads back as "".
      stack.back()->values[f[1]] = f.size() > 2 ? f[2] : "";
    }
  }
}

// Converts to wide text and allocates a BSTR of the exact length; the caller owns it and frees it
// with SysFreeString.
BSTR Text(const std::string& s) {
  std::wstring w = WideText(s);
  return SysAllocStringLen(w.data(), UINT(w.size()));
}

using vornik::test::Unknown;

// One attribute of one node with its schema type; it reads and writes the node's values directly,
// so every object sharing the node sees the change.
class Property : public Unknown<IAppHostProperty> {
 public:
  Property(NodeRef n, std::string name, std::string type) : n_(n), name_(name), type_(type) {}
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override {
    *name = Text(name_);
    return S_OK;
  }
  // An unset attribute reads as false, 0 or an empty string; types other than "bool" and "uint"
  // are returned as text.
  HRESULT STDMETHODCALLTYPE get_Value(VARIANT* v) override {
    VariantInit(v);
    const std::string value = n_->values.count(name_) ? n_->values[name_] : "";
    if (type_ == "bool") {
      v->vt = VT_BOOL;
      v->boolVal = value == "true" ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (type_ == "uint") {
      v->vt = VT_UI4;
      v->ulVal = ULONG(std::stoul(value.empty() ? "0" : value));
    } else {
      v->vt = VT_BSTR;
      v->bstrVal = Text(value);
    }
    return S_OK;
  }
  // Takes only the variant type that matches the schema type, with VT_I4 also allowed for "uint";
  // any other pairing is recorded with its vt number and returns E_INVALIDARG, leaving the stored
  // value unchanged.
  HRESULT STDMETHODCALLTYPE put_Value(VARIANT v) override {
    std::string value;
    if (type_ == "bool" && v.vt == VT_BOOL)
      value = v.boolVal ? "true" : "false";
    else if (type_ == "uint" && (v.vt == VT_UI4 || v.vt == VT_I4))
      value = std::to_string(v.ulVal);
    else if (type_ != "bool" && type_ != "uint" && v.vt == VT_BSTR)
      value = AnsiText(v.bstrVal);
    else {
      Record("REFUSED type " + n_->section + " " + n_->path + "@" + name_ + " vt=" + std::to_string(v.vt));
      return E_INVALIDARG;
    }
    // The "set" line is recorded only after the value is stored.
    n_->values[name_] = value;
    Record("set " + n_->section + " " + n_->path + "@" + name_ + "=" + value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clear() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_StringValue(BSTR* value) override {
    *value = Text(n_->values.count(name_) ? n_->values[name_] : "");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Exception(IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMetadata(BSTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMetadata(BSTR, VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Schema(IUnknown**) override { return E_NOTIMPL; }

 private:
  NodeRef n_;
  std::string name_, type_;
};

IAppHostElement* NewElement(NodeRef n);

// A view over a node's items; the items keep their order, which gives the indexes of get_Item and
// DeleteElement.
class Collection : public Unknown<IAppHostElementCollection> {
 public:
  explicit Collection(NodeRef n) : n_(n) {}
  HRESULT STDMETHODCALLTYPE get_Count(DWORD* count) override {
    *count = DWORD(n_->items.size());
    return S_OK;
  }
  // Accepts only a VT_I4 index inside the range; a name or a negative or too-large index gives
  // E_INVALIDARG.
  HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, IAppHostElement** e) override {
    if (index.vt != VT_I4 || index.lVal < 0 || size_t(index.lVal) >= n_->items.size()) return E_INVALIDARG;
    *e = NewElement(n_->items[size_t(index.lVal)]);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddElement(IAppHostElement* e, int position) override;
  HRESULT STDMETHODCALLTYPE DeleteElement(VARIANT index) override {
    if (index.vt != VT_I4 || index.lVal < 0 || size_t(index.lVal) >= n_->items.size()) return E_INVALIDARG;
    // Recorded before the erase, because the line takes the path from the item being removed.
    Record("delete " + n_->section + " " + n_->items[size_t(index.lVal)]->path + " #" + std::to_string(index.lVal));
    n_->items.erase(n_->items.begin() + index.lVal);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clear() override {
    Record("clear " + n_->section + " " + n_->path);
    n_->items.clear();
    return S_OK;
  }
  // Makes a detached node that joins the items only through AddElement, so an element created and
  // never added leaves the configuration unchanged; the name must be a schema path under this
  // node.
  HRESULT STDMETHODCALLTYPE CreateNewElement(BSTR name, IAppHostElement** e) override {
    auto n = std::make_shared<Node>();
    n->section = n_->section;
    n->name = AnsiText(name);
    n->path = ChildPath(*n_, n->name);
    if (!g_paths.count(n->section + "|" + n->path)) {
      Record("REFUSED element " + n->section + " " + n->path);
      return E_INVALIDARG;
    }
    *e = NewElement(n);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Schema(IUnknown**) override { return E_NOTIMPL; }

 private:
  NodeRef n_;
};

class MethodInstance : public Unknown<IAppHostMethodInstance> {
 public:
  MethodInstance(NodeRef n, std::string name) : n_(n), name_(name) {}
  HRESULT STDMETHODCALLTYPE get_Input(IAppHostElement**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Output(IAppHostElement**) override { return E_NOTIMPL; }
  // Executing only records the method name and the node's "id" attribute.
  HRESULT STDMETHODCALLTYPE Execute() override {
    Record("execute " + name_ + " site " + n_->values["id"]);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMetadata(BSTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMetadata(BSTR, VARIANT) override { return E_NOTIMPL; }

 private:
  NodeRef n_;
  std::string name_;
};

class Method : public Unknown<IAppHostMethod> {
 public:
  Method(NodeRef n, std::string name) : n_(n), name_(name) {}
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override {
    *name = Text(name_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Schema(IUnknown**) override { return E_NOTIMPL; }
  // Each instance is bound to the same node and method name.
  HRESULT STDMETHODCALLTYPE CreateInstance(IAppHostMethodInstance** i) override {
    *i = new MethodInstance(n_, name_);
    return S_OK;
  }

 private:
  NodeRef n_;
  std::string name_;
};

// A site's methods: "Start" and "Stop" (the documented methods of the site element).
class Methods : public Unknown<IAppHostMethodCollection> {
 public:
  explicit Methods(NodeRef n) : n_(n) {}
  // The count is fixed at the two names that get_Item accepts.
  HRESULT STDMETHODCALLTYPE get_Count(DWORD* count) override {
    *count = 2;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, IAppHostMethod** m) override {
    // Only a string index is looked up, compared with letter case; anything else gives an empty
    // name and E_INVALIDARG.
    const std::string name = index.vt == VT_BSTR ? AnsiText(index.bstrVal) : "";
    if (name != "Start" && name != "Stop") return E_INVALIDARG;
    *m = new Method(n_, name);
    return S_OK;
  }

 private:
  NodeRef n_;
};

// Wraps a node; node() lets AddElement get the node back from an interface pointer, so a
// collection takes only elements made by this library.
class Element : public Unknown<IAppHostElement> {
 public:
  explicit Element(NodeRef n) : n_(n) {}
  NodeRef node() const { return n_; }
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override {
    *name = Text(n_->name);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Collection(IAppHostElementCollection** c) override {
    *c = new Collection(n_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Properties(IAppHostPropertyCollection**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ChildElements(IAppHostChildElementCollection**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMetadata(BSTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMetadata(BSTR, VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Schema(IUnknown**) override { return E_NOTIMPL; }
  // Checks the schema path, then returns the existing child of that name or makes and attaches a
  // new one at once, so even reading an absent child adds it to the tree and the next commit saves
  // it.
  HRESULT STDMETHODCALLTYPE GetElementByName(BSTR name, IAppHostElement** e) override {
    const std::string child = AnsiText(name), path = ChildPath(*n_, child);
    if (!g_paths.count(n_->section + "|" + path)) {
      Record("REFUSED element " + n_->section + " " + path);
      return E_INVALIDARG;
    }
    for (const NodeRef& c : n_->children)
      if (c->name == child) return *e = NewElement(c), S_OK;
    auto c = std::make_shared<Node>();
    c->section = n_->section;
    c->name = child;
    c->path = path;
    n_->children.push_back(c);
    *e = NewElement(c);
    return S_OK;
  }
  // Looks the type up by section, schema path and attribute, so every item of one collection has
  // the same attribute types.
  HRESULT STDMETHODCALLTYPE GetPropertyByName(BSTR name, IAppHostProperty** p) override {
    const std::string attribute = AnsiText(name);
    auto type = g_attributes.find(n_->section + "|" + n_->path + "|" + attribute);
    if (type == g_attributes.end()) {
      Record("REFUSED attribute " + n_->section + " " + n_->path + "@" + attribute);
      return E_INVALIDARG;
    }
    *p = new Property(n_, attribute, type->second);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clear() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Methods(IAppHostMethodCollection** m) override {
    // Only an element whose schema path is exactly "site" has methods.
    if (n_->path != "site") return E_NOTIMPL;
    *m = new Methods(n_);
    return S_OK;
  }

 private:
  NodeRef n_;
};

IAppHostElement* NewElement(NodeRef n) { return new Element(n); }

// The position is ignored: the element is always appended. The cast relies on the element coming
// from NewElement.
HRESULT Collection::AddElement(IAppHostElement* e, int) {
  NodeRef n = static_cast<Element*>(e)->node();
  Record("add " + n->section + " " + n->path);
  n_->items.push_back(n);
  return S_OK;
}

// Each new manager reloads the saved configuration and discards what an earlier object in the
// process held but did not commit, so it sees exactly what the last commit wrote.
class Manager : public Unknown<IAppHostWritableAdminManager> {
 public:
  Manager() {
    LoadSchema();
    LoadAll();
  }
  // Sections are kept per section and location path; a section the schema lacks is refused, and an
  // absent one is made on demand, named after its last '/' part ("system.applicationHost/sites"
  // gives "sites").
  HRESULT STDMETHODCALLTYPE GetAdminSection(BSTR section, BSTR path, IAppHostElement** e) override {
    const std::string s = AnsiText(section), p = AnsiText(path);
    if (!g_paths.count(s + "|.")) {
      Record("REFUSED section " + s);
      return E_INVALIDARG;
    }
    NodeRef& n = g_config[s + "|" + p];
    if (!n) {
      n = std::make_shared<Node>();
      n->section = s;
      n->path = ".";
      n->name = s.substr(s.find_last_of('/') + 1);
    }
    *e = NewElement(n);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMetadata(BSTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMetadata(BSTR, VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ConfigManager(IUnknown**) override { return E_NOTIMPL; }
  // Saves every section, not only those changed through this object.
  HRESULT STDMETHODCALLTYPE CommitChanges() override {
    Record("commit");
    SaveAll();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CommitPath(BSTR* path) override {
    *path = Text(commitPath_);
    return S_OK;
  }
  // Any path is stored, but only "MACHINE/WEBROOT/APPHOST" returns S_OK.
  HRESULT STDMETHODCALLTYPE put_CommitPath(BSTR path) override {
    commitPath_ = AnsiText(path);
    return commitPath_ == "MACHINE/WEBROOT/APPHOST" ? S_OK : E_INVALIDARG;
  }

 private:
  std::string commitPath_;
};

class Factory : public Unknown<IClassFactory> {
 public:
  // The requested interface is not checked: the writable manager is always returned, holding the
  // one reference its count starts with; aggregation is refused.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID, void** out) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    *out = static_cast<IAppHostWritableAdminManager*>(new Manager());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  // Keeps this library's handle so Folder finds the files beside the library rather than beside
  // the host program.
  if (reason == DLL_PROCESS_ATTACH) g_self = instance;
  return TRUE;
}

// Only the writable manager's class id is served; the new factory is returned holding its initial
// reference.
__declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID id, REFIID, void** out) {
  if (!IsEqualCLSID(id, kWritableAdminManagerClass)) return CLASS_E_CLASSNOTAVAILABLE;
  *out = static_cast<IClassFactory*>(new Factory());
  return S_OK;
}

// S_FALSE keeps the library loaded, so its handle, schema and configuration stay for the life of
// the process.
__declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() { return S_FALSE; }

}  // extern "C"
