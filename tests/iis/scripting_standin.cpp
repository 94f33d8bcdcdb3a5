// A stand-in of the IIS 6 scripting objects for the tests, registered in the test prefix only
// under the names "IISNamespace" and "MimeMap". The namespace object hands out the web
// service "localhost/w3svc"; every object is a container of named children of a class, with
// properties, "SetInfo" and the few methods the engine calls. The state lives in memory for
// the process (the test resets it) and every change is recorded.
#include <windows.h>
// after windows.h
#include <oaidl.h>
#include <oleauto.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/iis/com_unknown.h"

namespace {

using vornik::test::Unknown;

// {6A1D2C51-9E0B-4F7A-8C33-1B5E7D0A4F21}, {6A1D2C52-...}: the stand-in's own classes
constexpr CLSID kNamespaceClass = {0x6a1d2c51, 0x9e0b, 0x4f7a, {0x8c, 0x33, 0x1b, 0x5e, 0x7d, 0x0a, 0x4f, 0x21}};
constexpr CLSID kMimeMapClass = {0x6a1d2c52, 0x9e0b, 0x4f7a, {0x8c, 0x33, 0x1b, 0x5e, 0x7d, 0x0a, 0x4f, 0x21}};

// Each recorded change is appended as one line. Reset clears the record and ScriptingStandInRecord
// hands it out.
std::wstring g_record;
// The table is shared by every object. A lower-cased name keeps its DISPID (index + 1) for the
// life of the process, so an id means the same name on any object. Ids start at 1, which keeps
// clear of zero and the negative reserved ids.
std::vector<std::wstring> g_names;  // DISPID - 1 -> name

std::wstring Lower(std::wstring s) {
  for (wchar_t& c : s) c = wchar_t(towlower(c));
  return s;
}

struct Node;
using NodeRef = std::shared_ptr<Node>;
// path is the parent's path plus "/" plus name, as in "w3svc/3/Root/app". values is keyed by
// lower-cased names because Invoke looks up names from g_names.
struct Node {
  std::wstring className, name, path;
  std::map<std::wstring, std::shared_ptr<VARIANT>> values;  // lower-case names
  std::vector<NodeRef> children;
};

// This stays null until ResetScriptingStandIn runs. Until then GetObject finds no service and
// fails with DISP_E_EXCEPTION.
NodeRef g_service;

void Record(const std::wstring& line) { g_record += line + L"\n"; }

// Booleans print as True/False, as in "dontlog=False", and any array prints as "(list)", as for
// mimemap. Other types go through a BSTR conversion, and a failed conversion gives "?".
std::wstring Text(const VARIANT& v) {
  if (v.vt == VT_BOOL) return v.boolVal ? L"True" : L"False";
  if (v.vt & VT_ARRAY) return L"(list)";
  VARIANT t;
  VariantInit(&t);
  if (FAILED(VariantChangeType(&t, const_cast<VARIANT*>(&v), 0, VT_BSTR))) return L"?";
  std::wstring s = t.bstrVal ? t.bstrVal : L"";
  VariantClear(&t);
  return s;
}

// With an empty parent the path is just the name: the service is "w3svc", and site "3" under it
// becomes "w3svc/3".
NodeRef NewNode(const std::wstring& className, const std::wstring& name, const std::wstring& parent) {
  auto n = std::make_shared<Node>();
  n->className = className;
  n->name = name;
  n->path = parent.empty() ? name : parent + L"/" + name;
  return n;
}

// Class and name are compared without regard to case, and the first match wins.
NodeRef FindChild(const NodeRef& n, const std::wstring& className, const std::wstring& name) {
  for (const NodeRef& c : n->children)
    if (Lower(c->className) == Lower(className) && Lower(c->name) == Lower(name)) return c;
  return nullptr;
}

class Object;
IDispatch* Wrap(NodeRef n, bool isNamespace = false);

// The child list is copied when the enumerator is made, so children added or removed later do not
// show. Next returns S_FALSE when it delivers fewer items than asked.
class Enumerator : public Unknown<IEnumVARIANT> {
 public:
  explicit Enumerator(std::vector<NodeRef> items) : items_(std::move(items)) {}
  HRESULT STDMETHODCALLTYPE Next(ULONG wanted, VARIANT* out, ULONG* got) override {
    ULONG n = 0;
    for (; n < wanted && at_ < items_.size(); ++n, ++at_) {
      VariantInit(&out[n]);
      out[n].vt = VT_DISPATCH;
      out[n].pdispVal = Wrap(items_[at_]);
    }
    if (got) *got = n;
    return n == wanted ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG n) override {
    at_ += n;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT**) override { return E_NOTIMPL; }

 private:
  std::vector<NodeRef> items_;
  size_t at_ = 0;
};

// This wraps one node in late-bound dispatch. The namespace object has no node and answers only
// GetObject.
class Object : public Unknown<IDispatch> {
 public:
  Object(NodeRef n, bool isNamespace) : n_(n), namespace_(isNamespace) {}
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // This never fails: an unknown name is appended and given a new id. A wrong member name
  // therefore surfaces only at Invoke.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    for (UINT k = 0; k < count; ++k) {
      const std::wstring name = Lower(names[k]);
      size_t at = 0;
      while (at < g_names.size() && g_names[at] != name) ++at;
      if (at == g_names.size()) g_names.push_back(name);
      ids[k] = DISPID(at + 1);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                                   UINT*) override {
    // This test runs before DISPID_NEWENUM because the namespace object has no node whose children
    // could be enumerated.
    if (!n_ && !(namespace_ && id >= 1 && size_t(id) <= g_names.size() && g_names[size_t(id) - 1] == L"getobject"))
      return DISP_E_MEMBERNOTFOUND;
    if (id == DISPID_NEWENUM) {
      VariantInit(result);
      result->vt = VT_UNKNOWN;
      result->punkVal = new Enumerator(n_->children);
      return S_OK;
    }
    if (id < 1 || size_t(id) > g_names.size()) return DISP_E_MEMBERNOTFOUND;
    const std::wstring name = g_names[size_t(id) - 1];
    std::vector<VARIANT*> args;  // in the caller's order
    // rgvarg holds arguments last-first, so they are reversed here. arg(k) gives empty text for a
    // missing argument.
    for (UINT k = params->cArgs; k > 0; --k) args.push_back(&params->rgvarg[k - 1]);
    auto arg = [&](size_t k) { return k < args.size() ? Text(*args[k]) : std::wstring(); };
    // A property put stores a copy of the first argument under the lower-cased name and records
    // it, whether or not the name was set before.
    if (flags & DISPATCH_PROPERTYPUT) {
      auto v = std::shared_ptr<VARIANT>(new VARIANT, [](VARIANT* p) {
        VariantClear(p);
        delete p;
      });
      VariantInit(v.get());
      if (args.empty() || FAILED(VariantCopy(v.get(), args[0]))) return DISP_E_BADPARAMCOUNT;
      n_->values[name] = v;
      Record(L"put " + n_->path + L" " + name + L"=" + Text(*v));
      return S_OK;
    }
    // On an ordinary node GetObject returns an existing child. Create makes a child only when none
    // matches, so creating an existing child fails with DISP_E_EXCEPTION.
    if (name == L"getobject" || name == L"create") {
      NodeRef c;
      if (namespace_) {
        if (name == L"getobject" && Lower(arg(0)) == L"iiswebservice" && Lower(arg(1)) == L"localhost/w3svc")
          c = g_service;
      } else {
        c = FindChild(n_, arg(0), arg(1));
        if (name == L"create" && !c) {
          c = NewNode(arg(0), arg(1), n_->path);
          n_->children.push_back(c);
          Record(L"create " + c->path);
        } else if (name == L"create") {
          c = nullptr;
        }
      }
      if (!c) return DISP_E_EXCEPTION;
      // The caller may pass no result when it discards the returned object.
      if (result) {
        VariantInit(result);
        result->vt = VT_DISPATCH;
        result->pdispVal = Wrap(c);
      }
      return S_OK;
    }
    // This removes the first child that matches class and name, ignoring case. Deleting a child
    // that does not exist fails.
    if (name == L"delete") {
      for (size_t k = 0; k < n_->children.size(); ++k)
        if (n_->children[k] == FindChild(n_, arg(0), arg(1))) {
          Record(L"delete " + n_->children[k]->path);
          n_->children.erase(n_->children.begin() + long(k));
          return S_OK;
        }
      return DISP_E_EXCEPTION;
    }
    // These methods change no state. They are only recorded, with the first argument when there is
    // one, as in "appcreate2 w3svc/3/Root/app 1".
    if (name == L"setinfo" || name == L"start" || name == L"stop" || name == L"pause" || name == L"continue" ||
        name == L"appcreate2" || name == L"enablewebserviceextension" || name == L"enableextensionfile") {
      Record(name + L" " + n_->path + (args.empty() ? L"" : L" " + arg(0)));
      return S_OK;
    }
    // properties
    VariantInit(result);
    if (name == L"class" || name == L"name") {
      result->vt = VT_BSTR;
      result->bstrVal = SysAllocString((name == L"class" ? n_->className : n_->name).c_str());
      return S_OK;
    }
    // Every node reports status 2.
    if (name == L"status") {
      result->vt = VT_I4;
      result->lVal = 2;
      return S_OK;
    }
    auto v = n_->values.find(name);
    if (v == n_->values.end()) {
      // Only IIsWebServer nodes fall back to the fixed account. Any other unset name is not found.
      if (name == L"anonymoususername" && Lower(n_->className) == L"iiswebserver") {
        result->vt = VT_BSTR;
        result->bstrVal = SysAllocString(L"IUSR_STANDIN");
        return S_OK;
      }
      return DISP_E_MEMBERNOTFOUND;
    }
    return VariantCopy(result, v->second.get());
  }

 private:
  NodeRef n_;
  bool namespace_;
};

IDispatch* Wrap(NodeRef n, bool isNamespace) { return new Object(n, isNamespace); }

// The MimeMap class gives a detached node with empty name and path. The namespace class gives the
// node-less object. The outer object and the requested interface are not looked at.
class Factory : public Unknown<IClassFactory> {
 public:
  explicit Factory(bool mimeMap) : mimeMap_(mimeMap) {}
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, void** out) override {
    *out = mimeMap_ ? Wrap(NewNode(L"MimeMap", L"", L"")) : Wrap(nullptr, true);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  bool mimeMap_;
};

}  // namespace

extern "C" {

// Only the two class ids are served, and the factory remembers which of them was asked for.
__declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID id, REFIID, void** out) {
  if (!IsEqualCLSID(id, kNamespaceClass) && !IsEqualCLSID(id, kMimeMapClass)) return CLASS_E_CLASSNOTAVAILABLE;
  *out = static_cast<IClassFactory*>(new Factory(IsEqualCLSID(id, kMimeMapClass)));
  return S_OK;
}

// Answering S_FALSE keeps the dll loaded, so the in-memory server state and the record survive
// between creations.
__declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() { return S_FALSE; }

// For the test: a server with the sites 1 "Default Web Site" and 2 "Intranet", the pool
// container, and an empty record.
__declspec(dllexport) void ResetScriptingStandIn() {
  g_record.clear();
  // A fresh service node replaces the old tree, so earlier sites, folders and pools are gone.
  g_service = NewNode(L"IIsWebService", L"w3svc", L"");
  for (const wchar_t* site : {L"1", L"2"}) {
    NodeRef s = NewNode(L"IIsWebServer", site, L"w3svc");
    auto v = std::shared_ptr<VARIANT>(new VARIANT, [](VARIANT* p) {
      VariantClear(p);
      delete p;
    });
    VariantInit(v.get());
    v->vt = VT_BSTR;
    // Site "1" gets "Default Web Site" and site "2" gets "Intranet". These are the names Get IIS
    // Site List and Get IIS Site Index read.
    v->bstrVal = SysAllocString(site[0] == L'1' ? L"Default Web Site" : L"Intranet");
    s->values[L"servercomment"] = v;
    g_service->children.push_back(s);
  }
  g_service->children.push_back(NewNode(L"IISApplicationPools", L"AppPools", L"w3svc"));
}

// The pointer stays valid only until the record next changes or is cleared.
__declspec(dllexport) const wchar_t* ScriptingStandInRecord() { return g_record.c_str(); }

}  // extern "C"
