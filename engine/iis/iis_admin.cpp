/*
 * Reads and changes IIS 7+ site configuration through the writable application host administration
 * object. Each public function opens its own Session, which sets up COM, creates the object and
 * points its commits at the server's applicationHost configuration. It then finds the site in the
 * sites section by its id, works through the small element and property wrappers below, and saves
 * with Commit. GetProperty and SetProperty go through Access, which maps a property name from the
 * metabase table to a target: the site, a child element, an application or directory, a section at
 * the folder's location, the access flags, the default documents or the bindings. Lists cross the
 * ANSI interface joined by kNewline. Nothing is saved until Commit succeeds.
 */
#include "engine/iis/iis_admin.h"

#include <windows.h>

#include <cctype>
#include <cstdlib>
#include <vector>

#include "engine/common/com_ref.h"
#include "engine/common/wide_text.h"
#include "engine/iis/apphost_interfaces.h"
#include "engine/iis/metabase_map.h"

namespace vornik::iis {

namespace {

using namespace apphost;
using Element = ComRef<IAppHostElement>;
using Items = ComRef<IAppHostElementCollection>;

// Both the commit path and the default section path; location paths extend it, e.g.
// "MACHINE/WEBROOT/APPHOST/Web/app".
const wchar_t kAppHost[] = L"MACHINE/WEBROOT/APPHOST";
const wchar_t kSites[] = L"system.applicationHost/sites";
// Separator between list entries in ANSI texts: SiteList and Bindings join with it, and
// SetBindings splits on it.
const char kNewline[] = "$NEWLINE$";

// Owns one BSTR allocated with the text's exact length and frees it on destruction; copying is
// barred so it is never freed twice. A temporary such as Bstr(name) in a call stays valid until
// the end of that full expression.
class Bstr {
 public:
  explicit Bstr(const std::wstring& text) : b_(SysAllocStringLen(text.data(), UINT(text.size()))) {}
  ~Bstr() { SysFreeString(b_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  operator BSTR() const { return b_; }

 private:
  BSTR b_;
};

// Clears on destruction, which frees a BSTR or interface that get_Value or VariantChangeType put
// in it.
struct Variant {
  VARIANT v;
  Variant() { VariantInit(&v); }
  ~Variant() { VariantClear(&v); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
};

// The VARIANT only borrows the Bstr's string: it must not be cleared, and the Bstr must outlive
// every use of it.
VARIANT TextVariant(const Bstr& text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = text;
  return v;
}

VARIANT IndexVariant(long index) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = index;
  return v;
}

// Lengths are passed explicitly, so the comparison covers each whole string; "ID" and "id" compare
// equal.
bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
  return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), int(a.size()), b.c_str(), int(b.size())) ==
         CSTR_EQUAL;
}

// A whole decimal number (optional sign); false for anything else.
bool ParseNumber(const std::string& text, long long& n) {
  // "42" gives true with 42, while "4x" and "" give false; an out-of-range value comes back from
  // strtoll clamped and still counts as a number.
  if (text.empty()) return false;
  char* end = nullptr;
  n = std::strtoll(text.c_str(), &end, 10);
  return end && *end == '\0' && (std::isdigit(static_cast<unsigned char>(text.back())) != 0);
}

// Booleans become "True" or "False"; other kinds are converted to text, and an empty text stands
// for a failed conversion.
std::wstring ValueText(const VARIANT& v) {
  if (v.vt == VT_BOOL) return v.boolVal ? L"True" : L"False";
  if (v.vt == VT_BSTR) return v.bstrVal ? v.bstrVal : L"";
  Variant t;
  if (FAILED(VariantChangeType(&t.v, const_cast<VARIANT*>(&v), 0, VT_BSTR)) || !t.v.bstrVal) return std::wstring();
  return t.v.bstrVal;
}

// Empty when the element is null or has no property of that name.
ComRef<IAppHostProperty> Property(IAppHostElement* e, const wchar_t* name) {
  ComRef<IAppHostProperty> p;
  if (e) e->GetPropertyByName(Bstr(name), p.put());
  return p;
}

// False when the property is missing or unreadable; Text below ignores that and gives an empty
// text.
bool Read(IAppHostElement* e, const wchar_t* name, std::wstring& text) {
  ComRef<IAppHostProperty> p = Property(e, name);
  Variant v;
  if (!p || FAILED(p->get_Value(&v.v))) return false;
  text = ValueText(v.v);
  return true;
}

std::wstring Text(IAppHostElement* e, const wchar_t* name) {
  std::wstring text;
  Read(e, name, text);
  return text;
}

bool Put(IAppHostElement* e, const wchar_t* name, VARIANT v) {
  ComRef<IAppHostProperty> p = Property(e, name);
  return p && SUCCEEDED(p->put_Value(v));
}

bool PutText(IAppHostElement* e, const wchar_t* name, const std::wstring& text) {
  Bstr b(text);
  return Put(e, name, TextVariant(b));
}

bool PutBool(IAppHostElement* e, const wchar_t* name, bool on) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
  return Put(e, name, v);
}

bool PutNumber(IAppHostElement* e, const wchar_t* name, unsigned long n) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UI4;
  v.ulVal = n;
  return Put(e, name, v);
}

// Hours are not wrapped into days: 3725 gives "01:02:05" and 90000 gives "25:00:00"; negatives
// become "00:00:00".
std::wstring TimeSpan(long long seconds) {
  if (seconds < 0) seconds = 0;
  wchar_t text[40];
  swprintf(text, 40, L"%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

// "01:02:05" gives 3725; a text without two colons is read as a count of 100 ns ticks, so
// "600000000" gives 60.
long long Seconds(const std::wstring& span) {
  long long h = 0, m = 0, s = 0;
  if (swscanf(span.c_str(), L"%lld:%lld:%lld", &h, &m, &s) == 3) return h * 3600 + m * 60 + s;
  return _wtoi64(span.c_str()) / 10000000;  // ticks of 100 ns
}

Element Child(IAppHostElement* e, const wchar_t* name) {
  Element c;
  if (e) e->GetElementByName(Bstr(name), c.put());
  return c;
}

Items Collection(IAppHostElement* e) {
  Items items;
  if (e) e->get_Collection(items.put());
  return items;
}

DWORD Count(IAppHostElementCollection* items) {
  DWORD n = 0;
  if (!items || FAILED(items->get_Count(&n))) return 0;
  return n;
}

// items must be non-null; the loops that call this are safe because Count gives 0 for a null
// collection.
Element Item(IAppHostElementCollection* items, DWORD i) {
  Element e;
  items->get_Item(IndexVariant(long(i)), e.put());
  return e;
}

// The first item whose attribute reads `value` (compared without regard to case); its index in `at`.
Element Find(IAppHostElementCollection* items, const wchar_t* attribute, const std::wstring& value,
             long* at = nullptr) {
  // Linear search that returns the first match; with a null collection it returns an empty element
  // and leaves `at` untouched.
  for (DWORD i = 0, n = Count(items); i < n; ++i) {
    Element e = Item(items, i);
    if (e && EqualNoCase(Text(e.get(), attribute), value)) {
      if (at) *at = long(i);
      return e;
    }
  }
  return Element();
}

Element NewItem(IAppHostElementCollection* items, const wchar_t* name) {
  Element e;
  if (items) items->CreateNewElement(Bstr(name), e.put());
  return e;
}

// items must be non-null.
bool AddItem(IAppHostElementCollection* items, IAppHostElement* e) { return SUCCEEDED(items->AddElement(e, -1)); }

// The item of `items` whose attribute is `value`, made (with that attribute) when missing.
Element FindOrAdd(IAppHostElementCollection* items, const wchar_t* name, const wchar_t* attribute,
                  const std::wstring& value) {
  // The new element joins the collection only after its key attribute is set; an empty element
  // comes back if any step fails or if items is null.
  Element e = Find(items, attribute, value);
  if (e || !items) return e;
  e = NewItem(items, name);
  if (!e || !PutText(e.get(), attribute, value) || !AddItem(items, e.get())) return Element();
  return e;
}

// One opened configuration: the writable administration object, committing to the
// server's applicationHost configuration.
class Session {
 public:
  // com_ is declared before manager_, so the apartment exists before creation and outlives the
  // release of the object. When creation or setting the commit path fails, the session is empty,
  // and its methods give empty elements and false.
  Session() {
    if (FAILED(CoCreateInstance(kWritableAdminManagerClass, nullptr, CLSCTX_INPROC_SERVER,
                                kWritableAdminManagerInterface, manager_.putVoid())))
      manager_.reset();
    if (manager_ && FAILED(manager_->put_CommitPath(Bstr(kAppHost)))) manager_.reset();
  }
  explicit operator bool() const { return bool(manager_); }
  // Without a path, the section is read at server level.
  Element Section(const wchar_t* name, const std::wstring& path = kAppHost) {
    Element e;
    if (manager_) manager_->GetAdminSection(Bstr(name), Bstr(path), e.put());
    return e;
  }
  bool Commit() { return manager_ && SUCCEEDED(manager_->CommitChanges()); }
  // Reads the sites section again on every call.
  Items Sites() { return Collection(Section(kSites).get()); }
  // The site element with the number; its name in `name`.
  Element Site(int32_t number, std::wstring* name = nullptr, long* at = nullptr) {
    Element site = Find(Sites().get(), L"id", std::to_wstring(number), at);
    if (site && name) *name = Text(site.get(), L"name");
    return site;
  }

 private:
  ComApartment com_;
  ComRef<IAppHostWritableAdminManager> manager_;
};

// "/name" for a folder name; "/" for the root. A leading "Root" (the metabase's name of the
// root folder) and slashes at either end are dropped, backslashes count as slashes.
std::wstring VirtualPath(const std::string& folder) {
  // "Root\\app\\" gives "/app", while "Root", "/" and "" give "/". "Rooted" stays "/Rooted"
  // because the character after "Root" is not a slash.
  std::wstring f = WideText(folder);
  for (wchar_t& c : f)
    if (c == L'\\') c = L'/';
  while (!f.empty() && f.front() == L'/') f.erase(0, 1);
  while (!f.empty() && f.back() == L'/') f.pop_back();
  if (f.size() >= 4 && EqualNoCase(f.substr(0, 4), L"Root") && (f.size() == 4 || f[4] == L'/')) f.erase(0, 4);
  while (!f.empty() && f.front() == L'/') f.erase(0, 1);
  return L"/" + f;
}

// Site "Web" with "/app" gives "MACHINE/WEBROOT/APPHOST/Web/app"; the root folder adds nothing, so
// there is no trailing slash.
std::wstring LocationPath(const std::wstring& siteName, const std::wstring& virtualPath) {
  std::wstring path = std::wstring(kAppHost) + L"/" + siteName;
  if (virtualPath != L"/") path += virtualPath;
  return path;
}

// A folder's application and virtual directory: an application of that path with its
// root directory, or the root application with a directory of that path.
struct FolderElements {
  // The indexes are positions in the owning collections, or -1 when the element was not found.
  Element application, directory;
  long applicationAt = -1, directoryAt = -1;
};

// An application at the path wins, and its "/" directory is taken; otherwise the path is looked up
// as a directory of the root application.
FolderElements FindFolder(IAppHostElement* site, const std::wstring& virtualPath) {
  FolderElements f;
  Items applications = Collection(site);
  f.application = Find(applications.get(), L"path", virtualPath, &f.applicationAt);
  if (f.application) {
    f.directory = Find(Collection(f.application.get()).get(), L"path", L"/", &f.directoryAt);
    return f;
  }
  f.applicationAt = -1;
  Element root = Find(applications.get(), L"path", L"/");
  if (root) f.directory = Find(Collection(root.get()).get(), L"path", virtualPath, &f.directoryAt);
  return f;
}

// "a,,b" gives "a", "", "b"; an empty text gives one empty part, never an empty vector.
std::vector<std::wstring> Split(const std::wstring& text, const std::wstring& separator) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::wstring::npos ? std::wstring::npos : at - start));
    if (at == std::wstring::npos) return parts;
    start = at + separator.size();
  }
}

// Only spaces and tabs are removed; a text of nothing else gives an empty text.
std::wstring Trim(const std::wstring& t) {
  size_t a = t.find_first_not_of(L" \t"), b = t.find_last_not_of(L" \t");
  return a == std::wstring::npos ? std::wstring() : t.substr(a, b - a + 1);
}

// "true" in any case, "1" and "-1" are true; everything else, including "yes", is false.
bool TrueText(const std::string& text) { return _stricmp(text.c_str(), "TRUE") == 0 || text == "-1" || text == "1"; }

// The flags of accessPolicy ("Read, Script") without or with one flag.
std::wstring WithFlag(const std::wstring& flags, const std::wstring& flag, bool on) {
  // "Read, Script" with "Write" on gives "Read, Script, Write"; with "Read" off it gives "Script".
  // "None" entries are dropped, an existing flag keeps its own spelling, and an empty result
  // becomes "None".
  std::wstring out;
  bool present = false;
  for (const std::wstring& part : Split(flags, L",")) {
    std::wstring f = Trim(part);
    if (f.empty() || EqualNoCase(f, L"None")) continue;
    if (EqualNoCase(f, flag)) {
      present = true;
      if (!on) continue;
    }
    out += (out.empty() ? L"" : L", ") + f;
  }
  if (on && !present) out += (out.empty() ? L"" : L", ") + flag;
  return out.empty() ? L"None" : out;
}

bool HasFlag(const std::wstring& flags, const std::wstring& flag) {
  for (const std::wstring& part : Split(flags, L","))
    if (EqualNoCase(Trim(part), flag)) return true;
  return false;
}

// Reads the text form of accessPolicy, which is a comma-separated list of flags; an empty text
// means it could not be read.
std::wstring AccessFlags(IAppHostElement* handlers) {
  ComRef<IAppHostProperty> p = Property(handlers, L"accessPolicy");
  BSTR text = nullptr;
  if (!p || FAILED(p->get_StringValue(&text))) return std::wstring();
  std::wstring flags = text ? text : L"";
  SysFreeString(text);
  return flags;
}

std::wstring Bindings(IAppHostElement* site, const wchar_t* protocol) {
  std::wstring list;
  Items items = Collection(Child(site, L"bindings").get());
  for (DWORD i = 0, n = Count(items.get()); i < n; ++i) {
    Element b = Item(items.get(), i);
    if (!b || !EqualNoCase(Text(b.get(), L"protocol"), protocol)) continue;
    std::wstring info = Text(b.get(), L"bindingInformation");
    // "*:80:host" is reported as ":80:host"; SetBindings puts the "*" back on entries that start
    // with a colon.
    if (info.compare(0, 2, L"*:") == 0) info.erase(0, 1);
    if (!list.empty()) list += WideText(kNewline);
    list += info;
  }
  return list;
}

bool SetBindings(IAppHostElement* site, const wchar_t* protocol, const std::wstring& list) {
  Items items = Collection(Child(site, L"bindings").get());
  if (!items) return false;
  // Removes from the end so that the indexes of items not yet visited stay valid.
  for (long i = long(Count(items.get())) - 1; i >= 0; --i) {
    Element b = Item(items.get(), DWORD(i));
    if (b && EqualNoCase(Text(b.get(), L"protocol"), protocol)) items->DeleteElement(IndexVariant(i));
  }
  // An empty list just removes every binding of the protocol. A failure midway returns false, and
  // the callers then do not commit.
  for (const std::wstring& entry : Split(list, WideText(kNewline))) {
    if (entry.empty()) continue;
    Element b = NewItem(items.get(), L"binding");
    std::wstring info = entry.front() == L':' ? L"*" + entry : entry;
    if (!b || !PutText(b.get(), L"protocol", protocol) || !PutText(b.get(), L"bindingInformation", info) ||
        !AddItem(items.get(), b.get()))
      return false;
  }
  return true;
}

// Numbers are stored unsigned, so "-1" becomes 4294967295; seconds become a time span, so "90"
// gives "00:01:30".
bool PutForm(IAppHostElement* e, const wchar_t* attribute, Form form, const std::string& value) {
  long long n = 0;
  switch (form) {
    case Form::kBool:
      return PutBool(e, attribute, TrueText(value));
    case Form::kNumber:
      return ParseNumber(value, n) && PutNumber(e, attribute, static_cast<unsigned long>(n));
    case Form::kSeconds:
      return ParseNumber(value, n) && PutText(e, attribute, TimeSpan(n));
    default:
      return PutText(e, attribute, WideText(value));
  }
}

// A time span is read back as seconds, so that get and set use the same units.
bool ReadForm(IAppHostElement* e, const wchar_t* attribute, Form form, std::wstring& text) {
  if (!Read(e, attribute, text)) return false;
  if (form == Form::kSeconds) text = std::to_wstring(Seconds(text));
  return true;
}

// Get (value null) or set a property of the table.
bool Access(int32_t number, const std::string& folder, const std::string& name, bool extended, std::string* out,
            const std::string* in) {
  const MetabaseProperty* p = FindMetabaseProperty(name);
  // the extended calls also take an IIS 7 address, "section@attribute", at the location
  const size_t at = name.rfind('@');
  // The extended form "system.webServer/directoryBrowse@enabled" gives section
  // "system.webServer/directoryBrowse" and attribute "enabled", read or written as text at the
  // folder's location. direct points into these local strings, so it is only valid within this
  // call.
  const std::string section = name.substr(0, at), attributeName = at == std::string::npos ? "" : name.substr(at + 1);
  const MetabaseProperty direct = {name.c_str(), Target::kLocation,     section.c_str(),
                                   nullptr,      attributeName.c_str(), Form::kText};
  // at > 0 requires a non-empty section; an entry in the table always takes precedence over the
  // extended form.
  if (!p && extended && at != std::string::npos && at > 0 && !attributeName.empty()) p = &direct;
  if (!p) return false;
  Session config;
  std::wstring siteName;
  Element site = config.Site(number, &siteName);
  if (!site) return false;
  const std::wstring attribute = p->attribute ? WideText(p->attribute) : std::wstring();
  const std::wstring virtualPath = VirtualPath(folder);
  std::wstring text;
  bool done = false;
  Element target;
  switch (p->target) {
    case Target::kSite:
      target = site;
      break;
    case Target::kSiteChild:
      target = Child(site.get(), WideText(p->element).c_str());
      break;
    case Target::kFolder:
    case Target::kApplication: {
      FolderElements f = FindFolder(site.get(), virtualPath);
      target = p->target == Target::kFolder ? f.directory : f.application;
      // A folder that is only a directory has no application of its own, so the root application
      // is used for it.
      if (p->target == Target::kApplication && !target && f.directory)
        target = Find(Collection(site.get()).get(), L"path", L"/");
      break;
    }
    case Target::kLocation:
    case Target::kAccess:
    case Target::kDefaultDocs:
      // These sections are opened at the site's or folder's location path, not on the site
      // element.
      target = config.Section(WideText(p->section).c_str(), LocationPath(siteName, virtualPath));
      break;
    case Target::kBindings:
      if (in) {
        done = SetBindings(site.get(), WideText(p->element).c_str(), WideText(*in));
      } else {
        text = Bindings(site.get(), WideText(p->element).c_str());
        done = true;
      }
      break;
  }
  if (p->target != Target::kBindings) {
    if (!target) return false;
    if (p->target == Target::kAccess) {
      std::wstring flags = AccessFlags(target.get());
      if (in)
        done = PutText(target.get(), L"accessPolicy", WithFlag(flags, attribute, TrueText(*in)));
      else {
        text = HasFlag(flags, attribute) ? L"True" : L"False";
        done = true;
      }
    } else if (p->target == Target::kDefaultDocs) {
      Items files = Collection(Child(target.get(), L"files").get());
      if (!files) return false;
      if (in) {
        // The list is cleared first, then filled in the given order; once a step fails, done stays
        // false.
        done = SUCCEEDED(files->Clear());
        for (const std::wstring& doc : Split(WideText(*in), L",")) {
          Element add = NewItem(files.get(), L"add");
          done = done && add && PutText(add.get(), L"value", Trim(doc)) && AddItem(files.get(), add.get());
        }
      } else {
        for (DWORD i = 0, n = Count(files.get()); i < n; ++i)
          text += (i ? L"," : L"") + Text(Item(files.get(), i).get(), L"value");
        done = true;
      }
    } else if (in) {
      done = PutForm(target.get(), attribute.c_str(), p->form, *in);
    } else {
      done = ReadForm(target.get(), attribute.c_str(), p->form, text);
    }
  }
  if (!done) return false;
  // A set is saved only when every step succeeded; a get returns the text converted to ANSI.
  if (in) return config.Commit();
  *out = AnsiText(text.c_str());
  return true;
}

Element ApplicationPool(Session& config, const std::wstring& pool) {
  // A missing pool is added to the applicationPools section; it is saved only by the caller's next
  // commit.
  Items pools = Collection(config.Section(L"system.applicationHost/applicationPools").get());
  return FindOrAdd(pools.get(), L"add", L"name", pool);
}

bool ConfigureFolderLocation(Session& config, const std::wstring& location, const FolderSettings& f) {
  bool ok = true;
  Element handlers = config.Section(L"system.webServer/handlers", location);
  std::wstring flags = L"None";
  // Starting from "None", read with execute 2 gives "Read, Script, Execute"; execute 1 adds only
  // "Script".
  const std::pair<bool, const wchar_t*> access[] = {{f.read, L"Read"},
                                                    {f.write, L"Write"},
                                                    {f.source, L"Source"},
                                                    {f.execute >= 1, L"Script"},
                                                    {f.execute >= 2, L"Execute"}};
  for (const auto& a : access) flags = WithFlag(flags, a.second, a.first);
  ok = ok && PutText(handlers.get(), L"accessPolicy", flags);
  ok = ok && PutBool(config.Section(L"system.webServer/directoryBrowse", location).get(), L"enabled", f.browse);
  ok = ok && PutBool(config.Section(L"system.webServer/httpLogging", location).get(), L"dontLog", !f.log);
  Element docs = config.Section(L"system.webServer/defaultDocument", location);
  ok = ok && PutBool(docs.get(), L"enabled", f.defaultDocEnabled);
  if (!f.defaultDocs.empty()) {
    Items files = Collection(Child(docs.get(), L"files").get());
    ok = ok && files && SUCCEEDED(files->Clear());
    for (const std::wstring& doc : Split(WideText(f.defaultDocs), L",")) {
      // After the first failure, the remaining entries are skipped, so ok stays false.
      if (!ok || Trim(doc).empty()) continue;
      Element add = NewItem(files.get(), L"add");
      ok = add && PutText(add.get(), L"value", Trim(doc)) && AddItem(files.get(), add.get());
    }
  }
  const std::pair<const wchar_t*, bool> authentication[] = {
      {L"system.webServer/security/authentication/anonymousAuthentication", f.anonymous},
      {L"system.webServer/security/authentication/windowsAuthentication", f.windows},
      {L"system.webServer/security/authentication/basicAuthentication", f.basic}};
  for (const auto& a : authentication)
    ok = ok && PutBool(config.Section(a.first, location).get(), L"enabled", a.second);
  if (!f.mimeTypes.empty()) {
    Items maps = Collection(config.Section(L"system.webServer/staticContent", location).get());
    for (const std::wstring& entry : Split(WideText(f.mimeTypes), L",")) {
      if (!ok || Trim(entry).empty()) continue;
      // "xyz=text/plain" maps extension "xyz" to "text/plain"; an entry without '=' gets an empty
      // type. An existing map for the extension is changed rather than duplicated.
      size_t eq = entry.find(L'=');
      std::wstring extension = Trim(entry.substr(0, eq)), type = eq == std::wstring::npos ? L"" : entry.substr(eq + 1);
      Element map = Find(maps.get(), L"fileExtension", extension);
      if (map) {
        ok = PutText(map.get(), L"mimeType", type);
      } else {
        map = NewItem(maps.get(), L"mimeMap");
        ok = map && PutText(map.get(), L"fileExtension", extension) && PutText(map.get(), L"mimeType", type) &&
             AddItem(maps.get(), map.get());
      }
    }
  }
  return ok;
}

// Looks up the method by name and executes it on the live server at once; no commit is involved.
bool RunMethod(IAppHostElement* site, const wchar_t* name) {
  ComRef<IAppHostMethodCollection> methods;
  if (!site || FAILED(site->get_Methods(methods.put())) || !methods) return false;
  Bstr b(name);
  ComRef<IAppHostMethod> method;
  ComRef<IAppHostMethodInstance> instance;
  return SUCCEEDED(methods->get_Item(TextVariant(b), method.put())) && method &&
         SUCCEEDED(method->CreateInstance(instance.put())) && instance && SUCCEEDED(instance->Execute());
}

}  // namespace

// Site names in collection order, joined by kNewline; empty when there are no sites or the session
// could not open.
std::string SiteList() {
  Session config;
  Items sites = config.Sites();
  std::string list;
  for (DWORD i = 0, n = Count(sites.get()); i < n; ++i) {
    if (i) list += kNewline;
    list += AnsiText(Text(Item(sites.get(), i).get(), L"name").c_str());
  }
  return list;
}

// Unlike Find, the name must match exactly, including case; 0 when no site matches.
int32_t SiteIndex(const std::string& name) {
  Session config;
  Items sites = config.Sites();
  const std::wstring wanted = WideText(name);
  for (DWORD i = 0, n = Count(sites.get()); i < n; ++i) {
    Element site = Item(sites.get(), i);
    if (site && Text(site.get(), L"name") == wanted) return int32_t(_wtoi(Text(site.get(), L"id").c_str()));
  }
  return 0;
}

bool GetProperty(int32_t site, const std::string& folder, const std::string& name, bool extended, std::string& value) {
  return Access(site, folder, name, extended, &value, nullptr);
}

bool SetProperty(int32_t site, const std::string& folder, const std::string& name, bool extended,
                 const std::string& value) {
  return Access(site, folder, name, extended, nullptr, &value);
}

// A missing, non-numeric or non-positive number takes the first free id from 1, so with sites 1
// and 2 the new site gets 3. The site's id is returned, or 0 on failure.
int32_t CreateSite(const SiteSettings& s) {
  Session config;
  Items sites = config.Sites();
  if (!sites) return 0;
  long long number = 0;
  if (!ParseNumber(s.number, number) || number < 1) {
    number = 1;
    while (config.Site(int32_t(number))) ++number;
  }
  // An existing site with that number is updated in place and gets no new root application.
  Element site = config.Site(int32_t(number));
  const bool made = !site;
  if (made) {
    site = NewItem(sites.get(), L"site");
    if (!site || !PutNumber(site.get(), L"id", static_cast<unsigned long>(number))) return 0;
  }
  const std::wstring name = WideText(s.name);
  bool ok = PutText(site.get(), L"name", name) && PutBool(site.get(), L"serverAutoStart", s.autoStart);
  // An empty address gives ":port:host", which SetBindings stores as "*:port:host". Unlimited
  // connections are stored as 0xFFFFFFFF.
  if (ok && !s.port.empty()) ok = SetBindings(site.get(), L"http", WideText(s.address + ":" + s.port + ":" + s.host));
  if (ok && !s.securePort.empty())
    ok = SetBindings(site.get(), L"https", WideText(s.address + ":" + s.securePort + ":" + s.host));
  Element limits = Child(site.get(), L"limits");
  ok = ok && PutText(limits.get(), L"connectionTimeout", TimeSpan(s.timeout)) &&
       PutNumber(limits.get(), L"maxConnections",
                 s.unlimited ? 0xFFFFFFFFul : static_cast<unsigned long>(s.maxConnections));
  ok = ok && PutBool(Child(site.get(), L"logFile").get(), L"enabled", s.log);
  if (ok && made) {
    // a site serves from its root application's root directory
    Items applications = Collection(site.get());
    Element root = NewItem(applications.get(), L"application");
    Element directory = root ? NewItem(Collection(root.get()).get(), L"virtualDirectory") : Element();
    ok = directory && PutText(root.get(), L"path", L"/") && PutText(directory.get(), L"path", L"/") &&
         PutText(directory.get(), L"physicalPath", L"%SystemDrive%\\inetpub\\wwwroot") &&
         AddItem(Collection(root.get()).get(), directory.get()) && AddItem(applications.get(), root.get()) &&
         AddItem(sites.get(), site.get());
  }
  // This first commit must come before the keep-alive setting below.
  ok = ok && config.Commit();
  // keep-alive lives in a section at the site's location, which needs the site to exist
  ok = ok &&
       PutBool(config.Section(L"system.webServer/httpProtocol", LocationPath(name, L"/")).get(), L"allowKeepAlive",
               s.keepAlive) &&
       config.Commit();
  return ok ? int32_t(number) : 0;
}

// Returns 1 on success and 0 otherwise; a missing site gives 0 before anything changes.
int32_t CreateSiteFolder(const FolderSettings& f) {
  Session config;
  std::wstring siteName;
  Element site = config.Site(f.site, &siteName);
  if (!site) return 0;
  const std::wstring virtualPath = VirtualPath(f.name), pool = WideText(f.pool);
  // The pool is found or added whenever a name is given, even with applicationMode 0, and the
  // first commit saves that addition.
  const bool poolUsable = !pool.empty() && ApplicationPool(config, pool);
  Items applications = Collection(site.get());
  Element application, directory;
  // An application folder, or the root, becomes an application with a "/" directory; any other
  // folder becomes a directory of the root application.
  if (f.applicationMode != 0 || virtualPath == L"/") {
    application = FindOrAdd(applications.get(), L"application", L"path", virtualPath);
    directory =
        application ? FindOrAdd(Collection(application.get()).get(), L"virtualDirectory", L"path", L"/") : Element();
  } else {
    application = FindOrAdd(applications.get(), L"application", L"path", L"/");
    directory = application ? FindOrAdd(Collection(application.get()).get(), L"virtualDirectory", L"path", virtualPath)
                            : Element();
  }
  bool ok = directory && PutText(directory.get(), L"physicalPath", WideText(f.path));
  if (ok && poolUsable && f.applicationMode != 0) ok = PutText(application.get(), L"applicationPool", pool);
  ok = ok && config.Commit();
  // Location sections are set only after the directory has been committed, and need a second
  // commit.
  ok = ok && ConfigureFolderLocation(config, LocationPath(siteName, virtualPath), f) && config.Commit();
  return ok ? 1 : 0;
}

int32_t DeleteSite(int32_t number) {
  Session config;
  long at = -1;
  Element site = config.Site(number, nullptr, &at);
  Items sites = config.Sites();
  // The index comes from Site's lookup, and the same section is read again to delete at it.
  return site && sites && SUCCEEDED(sites->DeleteElement(IndexVariant(at))) && config.Commit() ? 1 : 0;
}

int32_t DeleteSiteFolder(int32_t number, const std::string& folder) {
  Session config;
  Element site = config.Site(number);
  if (!site) return 0;
  const std::wstring virtualPath = VirtualPath(folder);
  FolderElements f = FindFolder(site.get(), virtualPath);
  HRESULT hr = E_FAIL;
  // The root folder is never deleted; "/" leaves hr at E_FAIL, so the result is 0. Removing an
  // application removes its directories with it.
  if (f.application && virtualPath != L"/") {
    hr = Collection(site.get())->DeleteElement(IndexVariant(f.applicationAt));
  } else if (f.directory && virtualPath != L"/") {
    Element root = Find(Collection(site.get()).get(), L"path", L"/");
    hr = Collection(root.get())->DeleteElement(IndexVariant(f.directoryAt));
  }
  return SUCCEEDED(hr) && config.Commit() ? 1 : 0;
}

int32_t ControlSite(int32_t number, int32_t operation) {
  Session config;
  Element site = config.Site(number);
  // Operations 1 and 2 stop the site, 0 and 3 start it, and any other value gives 0 without a
  // call.
  const wchar_t* method = operation == 1 || operation == 2   ? L"Stop"
                          : operation == 0 || operation == 3 ? L"Start"
                                                             : nullptr;
  return site && method && RunMethod(site.get(), method) ? 1 : 0;
}

std::string AnonymousUser() {
  Session config;
  // Read at server level, so site or folder overrides are not seen.
  Element anonymous = config.Section(L"system.webServer/security/authentication/anonymousAuthentication");
  return AnsiText(Text(anonymous.get(), L"userName").c_str());
}

}  // namespace vornik::iis
