/*
 * Drives the web server's automation objects through IDispatch to list, find, read, write, create
 * and delete sites and their virtual folders. Value owns one VARIANT argument or result, and
 * Object wraps an IDispatch and calls its members by name; a failed call or lookup made through
 * Object throws Failure. Each exported function holds a ComApartment for its whole call. It
 * reaches the web service through WebService(), narrows to a numbered site with Site() and, for
 * folders, to an "IIsWebVirtualDir" child, then reads or puts properties and runs SetInfo to
 * commit them. Failure is caught at each exported function's edge and becomes that function's
 * fallback result, or is ignored.
 */
#include "engine/statements/iis_scripting.h"

#include <windows.h>
// after windows.h
#include <oaidl.h>
#include <oleauto.h>

#include <cstdlib>
#include <vector>

#include "engine/common/com_ref.h"
#include "engine/common/wide_text.h"
#include "engine/statements/iis_statements.h"

namespace vornik::iis_scripting {

namespace {

// Carries no data. Every helper throws it, and only the exported functions catch it.
struct Failure {};

// A VARIANT argument or result, cleared when it goes.
class Value {
 public:
  Value() { VariantInit(&v_); }
  explicit Value(const std::string& text) : Value() {
    v_.vt = VT_BSTR;
    std::wstring w = WideText(text);
    v_.bstrVal = SysAllocStringLen(w.data(), UINT(w.size()));
  }
  explicit Value(bool on) : Value() {
    v_.vt = VT_BOOL;
    v_.boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
  }
  explicit Value(int32_t n) : Value() {
    v_.vt = VT_I4;
    v_.lVal = n;
  }
  ~Value() { VariantClear(&v_); }
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  // Callers write through this pointer, for example to fill in a result or to hand-build a
  // dispatch or array value, and the destructor later clears whatever they put there.
  VARIANT* get() { return &v_; }
  const VARIANT& v() const { return v_; }
  // The value as text; a Boolean as "True" or "False". Throws when it has no text form.
  std::string Text() const {
    if (v_.vt == VT_BOOL) return v_.boolVal ? "True" : "False";
    Value t;
    // The conversion goes into a temporary Value, so the converted BSTR is freed when that
    // temporary is cleared. The original VARIANT is never changed.
    if (FAILED(VariantChangeType(t.get(), const_cast<VARIANT*>(&v_), 0, VT_BSTR))) throw Failure();
    return AnsiText(t.v().bstrVal);
  }

 private:
  VARIANT v_;
};

// An automation object, called by name.
class Object {
 public:
  Object() = default;
  explicit Object(IDispatch* d) : d_(d) {}
  // Accepts only a non-null VT_DISPATCH and throws Failure for anything else, including an empty
  // result. The AddRef gives the new Object a reference of its own, apart from the one
  // VariantClear releases when v goes.
  static Object From(Value& v) {
    IDispatch* d = nullptr;
    if (v.v().vt == VT_DISPATCH && v.v().pdispVal) {
      d = v.v().pdispVal;
      d->AddRef();
    }
    if (!d) throw Failure();
    return Object(d);
  }
  IDispatch* get() const { return d_.get(); }

  // The name is turned into a DISPID on every call. args are given first to last and reversed
  // here, because IDispatch expects arguments in reverse order. The VARIANTs are copied bit for
  // bit, so the Values still own them and must outlive the call.
  void Invoke(const wchar_t* name, WORD flags, std::vector<Value*> args, Value* result) const {
    if (!d_) throw Failure();
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    if (FAILED(d_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) throw Failure();
    std::vector<VARIANT> reversed;
    for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(*(*it)->get());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params = {reversed.data(), nullptr, UINT(reversed.size()), 0};
    // A property put needs the single named argument DISPID_PROPERTYPUT, or IDispatch rejects the
    // call.
    if (flags == DISPATCH_PROPERTYPUT) {
      params.rgdispidNamedArgs = &put;
      params.cNamedArgs = 1;
    }
    if (FAILED(d_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result ? result->get() : nullptr, nullptr,
                          nullptr)))
      throw Failure();
  }
  // Runs a method and wraps its dispatch result. A method that returns no object throws Failure.
  Object Call(const wchar_t* name, std::vector<Value*> args) const {
    Value r;
    Invoke(name, DISPATCH_METHOD, std::move(args), &r);
    return From(r);
  }
  void Run(const wchar_t* name, std::vector<Value*> args = {}) const {
    Invoke(name, DISPATCH_METHOD, std::move(args), nullptr);
  }
  // Reads a property and converts it to text through Value::Text, so "True" or "False" for
  // Booleans.
  std::string Get(const wchar_t* name) const {
    Value r;
    Invoke(name, DISPATCH_PROPERTYGET, {}, &r);
    return r.Text();
  }
  // T must be a type Value has a constructor for: std::string, bool or int32_t.
  template <typename T>
  void Put(const wchar_t* name, T value) const {
    Value v(value);
    Invoke(name, DISPATCH_PROPERTYPUT, {&v}, nullptr);
  }
  void PutText(const wchar_t* name, const std::string& value) const { Put(name, value); }
  // Looks up an existing child through the container's GetObject. A missing child fails the call
  // and throws Failure, which callers use to test whether it exists.
  Object Child(const char* className, const std::string& name) const {
    Value c{std::string(className)}, n{name};
    return Call(L"GetObject", {&c, &n});
  }
  Object Create(const char* className, const std::string& name) const {
    Value c{std::string(className)}, n{name};
    return Call(L"Create", {&c, &n});
  }
  void Delete(const char* className, const std::string& name) const {
    Value c{std::string(className)}, n{name};
    Run(L"Delete", {&c, &n});
  }
  // The children, through the container's enumerator.
  template <typename F>
  void EachChild(F use) const {
    if (!d_) throw Failure();
    Value e;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    // DISPID_NEWENUM is asked for with both the get and method flags, so either form the container
    // supports is accepted.
    if (FAILED(d_->Invoke(DISPID_NEWENUM, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &none,
                          e.get(), nullptr, nullptr)))
      throw Failure();
    IUnknown* unknown = e.v().vt == VT_UNKNOWN || e.v().vt == VT_DISPATCH ? e.v().punkVal : nullptr;
    ComRef<IEnumVARIANT> items;
    if (!unknown || FAILED(unknown->QueryInterface(IID_IEnumVARIANT, items.putVoid()))) throw Failure();
    for (;;) {
      Value item;
      ULONG got = 0;
      // The walk ends at the first Next that yields no item. That is the normal end of the list,
      // not an error.
      if (items->Next(1, item.get(), &got) != S_OK || got != 1) return;
      // use returns false to stop early. A child that is not a dispatch object throws Failure out
      // of the walk.
      if (!use(From(item))) return;
    }
  }

 private:
  ComRef<IDispatch> d_;
};

// The web service object of IisHost().
Object WebService() {
  CLSID id;
  // The ProgID is resolved first. If it is not registered, Failure is thrown before any object is
  // created.
  if (FAILED(CLSIDFromProgID(L"IISNamespace", &id))) throw Failure();
  ComRef<IDispatch> ns;
  if (FAILED(CoCreateInstance(id, nullptr, CLSCTX_ALL, IID_IDispatch, ns.putVoid()))) throw Failure();
  IDispatch* raw = ns.get();
  // The extra reference belongs to the Object built next, while ns releases its own when the
  // function returns.
  raw->AddRef();
  return Object(raw).Child("IIsWebService", IisHost() + "/w3svc");
}

Object Site(const Object& service, int32_t site) { return service.Child("IIsWebServer", std::to_string(site)); }

bool IsWebServer(const Object& child) { return _stricmp(child.Get(L"Class").c_str(), "IIsWebServer") == 0; }

// Probes numbers 1, 2, 3 and so on, and returns the first one whose GetObject fails. With sites 1
// and 2 present it returns 3. Any failure counts as free.
int32_t NextFree(const Object& service) {
  for (int32_t n = 1;; ++n) {
    try {
      Site(service, n);
    } catch (const Failure&) {
      return n;
    }
  }
}

// Accepts only text that strtol consumes fully and that ends in a digit. "12" sets n to 12, while
// "", "12a" and "x" return false and leave n unchanged.
bool WholeNumber(const std::string& text, int32_t& n) {
  if (text.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (!end || *end || !isdigit(static_cast<unsigned char>(text.back()))) return false;
  n = int32_t(v);
  return true;
}

}  // namespace

std::string FolderObjectName(const std::string& folder) { return folder.empty() ? "Root" : "Root/" + folder; }

std::string SiteList() {
  ComApartment com;
  std::string list;
  try {
    WebService().EachChild([&](const Object& child) {
      // Only children whose Class is "IIsWebServer" are listed, by their ServerComment. If a later
      // call throws, the names collected so far are still returned.
      if (IsWebServer(child)) list += (list.empty() ? "" : "$NEWLINE$") + child.Get(L"ServerComment");
      return true;
    });
  } catch (const Failure&) {
  }
  return list;
}

int32_t SiteIndex(const std::string& name) {
  ComApartment com;
  int32_t index = 0;
  try {
    WebService().EachChild([&](const Object& child) {
      // The ServerComment comparison is exact and case-sensitive. The first match ends the walk.
      if (!IsWebServer(child) || child.Get(L"ServerComment") != name) return true;
      // The site's number comes from its Name property. Text without a leading number gives 0, the
      // same as not found.
      index = int32_t(std::strtol(child.Get(L"Name").c_str(), nullptr, 10));
      return false;
    });
  } catch (const Failure&) {
    return 0;
  }
  return index;
}

int32_t NextFreeSiteIndex() {
  ComApartment com;
  try {
    return NextFree(WebService());
  } catch (const Failure&) {
    return -1;
  }
}

std::string GetProperty(bool ofSite, int32_t site, const std::string& folder, const std::string& name) {
  ComApartment com;
  try {
    Object s = Site(WebService(), site);
    // ofSite picks the site object itself. Otherwise the folder's virtual folder child is used,
    // with an empty folder meaning "Root".
    Object target = ofSite ? s : s.Child("IIsWebVirtualDir", FolderObjectName(folder));
    return target.Get(WideText(name).c_str());
  } catch (const Failure&) {
    return "!ERROR!";
  }
}

void SetProperty(bool ofSite, int32_t site, const std::string& folder, const std::string& name,
                 const std::string& value) {
  ComApartment com;
  try {
    Object s = Site(WebService(), site);
    Object target = ofSite ? s : s.Child("IIsWebVirtualDir", FolderObjectName(folder));
    target.PutText(WideText(name).c_str(), value);
    // The put only takes effect on the server after SetInfo.
    target.Run(L"SetInfo");
  } catch (const Failure&) {
  }
}

void CreateSite(const SiteSettings& p) {
  ComApartment com;
  try {
    Object service = WebService();
    int32_t number = 0;
    // A number that is not a whole number, including an empty one, is replaced by the first free
    // site number.
    if (!WholeNumber(p.number, number)) number = NextFree(service);
    Object site;
    try {
      // An existing site with that number is reused and overwritten. Only a missing one is
      // created.
      site = Site(service, number);
    } catch (const Failure&) {
      site = service.Create("IIsWebServer", std::to_string(number));
    }
    site.PutText(L"ServerComment", p.name);
    // Bindings are "address:port:host". For example, address "", port "80" and host "www" give
    // ":80:www". An empty port leaves the binding as it was.
    if (!p.port.empty()) site.PutText(L"ServerBindings", p.address + ":" + p.port + ":" + p.host);
    if (!p.securePort.empty()) site.PutText(L"SecureBindings", p.address + ":" + p.securePort + ":" + p.host);
    site.Put(L"ConnectionTimeout", p.timeout);
    site.Put(L"AllowKeepAlive", p.keepAlive);
    // With logging, LogType becomes 1 and DontLog is cleared. Without it, only LogType is set to
    // 0.
    if (p.log) {
      site.Put(L"LogType", int32_t(1));
      site.Put(L"DontLog", false);
    } else {
      site.Put(L"LogType", int32_t(0));
    }
    // Each extension is enabled in its own try, so a failure to enable ASP does not stop the exe
    // step or the rest of the site setup.
    if (p.asp) try {
        Value asp(std::string("ASP"));
        service.Run(L"EnableWebServiceExtension", {&asp});
      } catch (const Failure&) {
      }
    if (p.exe) try {
        Value exe(std::string("*.exe"));
        service.Run(L"EnableExtensionFile", {&exe});
      } catch (const Failure&) {
      }
    // The service commits only when one of the two extension steps was asked for.
    if (p.asp || p.exe) service.Run(L"SetInfo");
    // -1 stands for unlimited connections. Otherwise maxConnections is put as given.
    site.Put(L"MaxConnections", p.unlimited ? int32_t(-1) : p.maxConnections);
    site.Put(L"ServerSize", p.size);
    site.Run(L"SetInfo");
  } catch (const Failure&) {
  }
}

void DeleteSite(int32_t site) {
  ComApartment com;
  try {
    WebService().Delete("IIsWebServer", std::to_string(site));
  } catch (const Failure&) {
  }
}

void ControlSite(int32_t site, int32_t operation) {
  ComApartment com;
  try {
    Object s = Site(WebService(), site);
    s.Get(L"Status");
    // Operations 2 and 3 run Start first and then Pause or Continue. An operation outside 0 to 3
    // does nothing beyond reading Status, whose failure also ends the call.
    if (operation == 2 || operation == 3) s.Run(L"Start");
    static const wchar_t* const kMethods[] = {L"Start", L"Stop", L"Pause", L"Continue"};
    if (operation >= 0 && operation <= 3) s.Run(kMethods[operation]);
  } catch (const Failure&) {
  }
}

bool CreateFolder(const FolderSettings& f) {
  ComApartment com;
  try {
    Object service = WebService();
    Object site = Site(service, f.site);
    const std::string objectName = FolderObjectName(f.name);
    Object folder;
    try {
      // An existing virtual folder is reused and its settings overwritten. Only a missing one is
      // created.
      folder = site.Child("IIsWebVirtualDir", objectName);
    } catch (const Failure&) {
      folder = site.Create("IIsWebVirtualDir", objectName);
    }
    folder.PutText(L"Path", f.path);
    folder.Put(L"AccessSource", f.source);
    folder.Put(L"AccessRead", f.read);
    folder.Put(L"AccessWrite", f.write);
    folder.Put(L"EnableDirBrowsing", f.browse);
    folder.Put(L"DontLog", !f.log);
    folder.Put(L"ContentIndexed", f.index);
    std::string pool = f.pool;
    // The pool is made when it is missing. If the pools container can't be reached, the pool name
    // is cleared so that AppFriendlyName below gets empty text.
    if (!pool.empty()) {
      try {
        Object pools = service.Child("IISApplicationPools", "AppPools");
        try {
          pools.Child("IISApplicationPool", pool);
        } catch (const Failure&) {
          pools.Create("IISApplicationPool", pool).Run(L"SetInfo");
        }
        folder.PutText(L"AppPoolId", pool);
      } catch (const Failure&) {
        pool.clear();
      }
    }
    if (f.applicationMode != 0) {
      // Mode 1 becomes 0, mode 3 becomes 1, and any other non-zero mode, such as 2, is passed on
      // unchanged.
      const int32_t mode = f.applicationMode == 1 ? 0 : f.applicationMode == 3 ? 1 : f.applicationMode;
      Value m(mode);
      folder.Run(L"AppCreate2", {&m});
      folder.PutText(L"AppFriendlyName", pool);
    }
    // execute 0 allows neither scripts nor executables, 1 allows scripts only, and 2 or more
    // allows both.
    folder.Put(L"AccessScript", f.execute >= 1);
    folder.Put(L"AccessExecute", f.execute >= 2);
    folder.Put(L"EnableDefaultDoc", f.defaultDocEnabled);
    folder.PutText(L"DefaultDoc", f.defaultDocs);
    folder.Put(L"EnableDocFooter", !f.footer.empty());
    if (!f.footer.empty()) folder.PutText(L"DefaultDocFooter", f.footer);
    folder.Put(L"AuthAnonymous", f.anonymous);
    folder.Put(L"AuthNTLM", f.windows);
    folder.Put(L"AuthBasic", f.basic);
    // The folder's settings are committed before the MIME maps, so a MIME failure still leaves
    // them saved, though CreateFolder then returns false.
    folder.Run(L"SetInfo");
    std::vector<std::string> entries;
    // Splits at each comma. ".a=x/y,.b" gives ".a=x/y" and ".b", a trailing comma adds an empty
    // entry, and empty text gives no entries.
    for (size_t start = 0; !f.mimeTypes.empty();) {
      size_t comma = f.mimeTypes.find(',', start);
      entries.push_back(f.mimeTypes.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    for (const std::string& entry : entries) {
      size_t eq = entry.find('=');
      Value maps;  // a folder without a list of its own starts one
      try {
        // When the read fails, maps stays VT_EMPTY, so old below is null and the new list starts
        // with just this entry.
        folder.Invoke(L"MimeMap", DISPATCH_PROPERTYGET, {}, &maps);
      } catch (const Failure&) {
      }
      // the list is an array of "MimeMap" objects: a new one appended, the list put back
      Value made;
      {
        CLSID id;
        ComRef<IDispatch> map;
        if (FAILED(CLSIDFromProgID(L"MimeMap", &id)) ||
            FAILED(CoCreateInstance(id, nullptr, CLSCTX_ALL, IID_IDispatch, map.putVoid())))
          throw Failure();
        made.get()->vt = VT_DISPATCH;
        made.get()->pdispVal = map.get();
        // made takes a reference of its own and releases it when cleared, while map releases its
        // reference at the end of this block.
        map.get()->AddRef();
      }
      Object m = Object::From(made);
      m.PutText(L"Extension", entry.substr(0, eq));
      // An entry without "=" gets the whole entry as its extension and an empty MIME type.
      m.PutText(L"MimeType", eq == std::string::npos ? std::string() : entry.substr(eq + 1));
      SAFEARRAY* old = (maps.v().vt & VT_ARRAY) ? maps.v().parray : nullptr;
      LONG low = 0, high = -1;
      if (old) {
        SafeArrayGetLBound(old, 1, &low);
        SafeArrayGetUBound(old, 1, &high);
      }
      // The new zero-based list holds one more element than the old one. With old bounds 0 to 2 it
      // holds 4 elements: the old ones at 0 to 2 and the new map at 3.
      SAFEARRAY* list = SafeArrayCreateVector(VT_VARIANT, 0, ULONG(high - low + 2));
      if (!list) throw Failure();
      for (LONG k = low; k <= high; ++k) {
        Value item;
        SafeArrayGetElement(old, &k, item.get());
        LONG to = k - low;
        SafeArrayPutElement(list, &to, item.get());
      }
      LONG last = high - low + 1;
      // SafeArrayPutElement copies the VARIANT, so made still clears its own reference afterwards.
      SafeArrayPutElement(list, &last, made.get());
      Value all;
      all.get()->vt = VT_ARRAY | VT_VARIANT;
      // all now owns the array and destroys it when cleared, after the put.
      all.get()->parray = list;
      folder.Invoke(L"MimeMap", DISPATCH_PROPERTYPUT, {&all}, nullptr);
      // Each entry is put and committed on its own, so the next entry reads back the list that
      // includes this one.
      folder.Run(L"SetInfo");
    }
    return true;
  } catch (const Failure&) {
    return false;
  }
}

void DeleteFolder(int32_t site, const std::string& folder) {
  ComApartment com;
  try {
    Site(WebService(), site).Delete("IIsWebVirtualDir", FolderObjectName(folder));
  } catch (const Failure&) {
  }
}

std::string AnonymousUser() {
  ComApartment com;
  try {
    Object service = WebService();
    // Creates a throwaway site at the first free number only to read the anonymous account the
    // server gives new sites, then deletes it.
    const int32_t n = NextFree(service);
    Object site = service.Create("IIsWebServer", std::to_string(n));
    site.Run(L"SetInfo");
    std::string user;
    try {
      // If the read fails, user stays empty but the delete below still runs. If the delete throws,
      // the whole call returns empty.
      user = site.Get(L"AnonymousUserName");
    } catch (const Failure&) {
    }
    service.Delete("IIsWebServer", std::to_string(n));
    return user;
  } catch (const Failure&) {
    return std::string();
  }
}

}  // namespace vornik::iis_scripting
