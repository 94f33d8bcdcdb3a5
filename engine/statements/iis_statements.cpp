// "Get IIS Site List", "Get IIS Site Index", "Get IIS Property", "Set IIS Property", "Create
// IIS Site", "Delete IIS Site", "Control IIS Site", "Create Virtual Folder", "Delete Virtual
// Folder" and "IIS Anonymous User". They act at once and record nothing: an uninstall leaves
// sites and folders as they are.
#include "engine/statements/iis_statements.h"

#include <windows.h>

#include <cstdlib>
#include <vector>

#include "engine/common/bitness.h"
#include "engine/install/restart_ops.h"
#include "engine/script/compiled_script.h"
#include "engine/script/script_error.h"
#include "engine/script/statement_text.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"
#include "engine/statements/iis_scripting.h"
#include "engine/statements/system_info.h"
#include "formats/text_lines.h"

namespace vornik {

namespace {

namespace scripting = iis_scripting;

// Thrown by Number on text that is not a whole number. Quietly or GetPropertyStatement catches it,
// so the statement stops without a script error.
struct Quiet {};  // ends a statement without a word

// The support folder's library pair, written the first time a run needs it.
struct IisLibraryFiles {
  // Full paths of the two library files in the support folder. ex is used only for the extended
  // property calls.
  std::string plain, ex;
};

// The resource is looked up by name in the running module. A missing resource or a failed write
// returns false.
bool WriteResource(const char* name, const std::string& path) {
  HRSRC resource = FindResourceA(nullptr, name, MAKEINTRESOURCEA(10));  // RT_RCDATA
  HGLOBAL loaded = resource ? LoadResource(nullptr, resource) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  return bytes && WriteFileBytes(path, std::string(static_cast<const char*>(bytes), SizeofResource(nullptr, resource)));
}

enum class Backend { kScripting, kLibrary, kLibraryMissing };

// Servers whose version fails IisLibraryVersionInstalled use scripting. The static written caches
// the paths so that the resources are written once per process. Nothing is cached when a write
// fails, so the next statement tries again.
Backend ChooseBackend(IisLibraryFiles& files) {
  static IisLibraryFiles written;
  if (!IisLibraryVersionInstalled()) return Backend::kScripting;
  if (written.plain.empty()) {
    const std::string folder = IncludeTrailingBackslash(ExpandPathText("$SUPPORTDIR$"));
    IisLibraryFiles f{folder + "ahadmin_wrapper.dll", folder + "ahadmin_wrapper_ex.dll"};
    if (!WriteResource("DLL", f.plain) || !WriteResource("DLLEX", f.ex)) return Backend::kLibraryMissing;
    written = f;
  }
  files = written;
  return Backend::kLibrary;
}

// Statement step 1 (IisHost from IISHOST) and the back end in use.
Backend Begin(IisLibraryFiles& files) {
  // Every statement refreshes the host from IISHOST before any back end is used, so a change to
  // the variable between statements takes effect.
  IisHost() = GetVariable("IISHOST");
  return ChooseBackend(files);
}

// n is the parameter's position. Translated also passes index to TranslatedParameter.
std::string Text(const CompiledScript& s, int32_t i, int n) { return ExpandPathText(RawParameter(s, i, n)); }
std::string Translated(const CompiledScript& s, int32_t i, int n, int index) {
  return ExpandPathText(TranslatedParameter(s, i, n, index));
}
bool Flag(const CompiledScript& s, int32_t i, int n) { return ToBool(Text(s, i, n)); }

// A whole number; anything else ends the statement quietly.
int32_t Number(const std::string& text) {
  char* end = nullptr;
  long n = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || !end || *end || !isdigit(static_cast<unsigned char>(text.back()))) throw Quiet();
  return int32_t(n);
}

// Text split at the first "|": what comes before, and after (or `otherwise`).
std::pair<std::string, std::string> SplitBar(const std::string& text, const std::string& otherwise) {
  const size_t bar = text.find('|');
  if (bar == std::string::npos) return {text, otherwise};
  return {text.substr(0, bar), text.substr(bar + 1)};
}

std::string LibraryText(const std::string& library, const char* name) {
  std::vector<char> buffer(kIisBufferSize, '\0');
  CallIisLibraryVoid(library, name, buffer.data(), kIisBufferSize);
  // The buffer starts zero-filled and its last byte is forced back to zero, so text that fills the
  // whole buffer still ends there.
  buffer.back() = '\0';
  return buffer.data();
}

// File system redirection stays off while the object lives and is turned back on by its
// destructor, even when the statement throws.
struct Redirection {
  Redirection() { DisableFsRedirection(); }
  ~Redirection() { RevertFsRedirection(); }
};

void SiteListStatement(const CompiledScript& s, int32_t i) {
  IisLibraryFiles files;
  const Backend backend = Begin(files);
  // A library that could not be written is a runtime error of the statement, not a quiet end.
  if (backend == Backend::kLibraryMissing) throw ScriptError("The IIS administration library could not be written");
  const std::string list =
      backend == Backend::kLibrary ? LibraryText(files.plain, "GetIISSiteList") : scripting::SiteList();
  DefineResult(PlainOrWrappedName(RawParameter(s, i, 1)), list, ActionOrigin(s, i));
}

void SiteIndexStatement(const CompiledScript& s, int32_t i) {
  IisLibraryFiles files;
  const Backend backend = Begin(files);
  if (backend == Backend::kLibraryMissing) throw ScriptError("The IIS administration library could not be written");
  const std::string name = Translated(s, i, 1, 1);
  int32_t index = 0;
  if (backend == Backend::kLibrary)
    CallIisLibraryVoid(files.plain, "GetIISSiteIndex", name.c_str(), &index);
  else
    index = scripting::SiteIndex(name);
  DefineResult(PlainOrWrappedName(RawParameter(s, i, 2)), std::to_string(index), ActionOrigin(s, i));
}

// The property statements' common part: site number, extended flag, folder and name.
struct PropertyAddress {
  bool ofSite;
  int32_t site;
  bool extended;
  std::string folder, name;
};

// Parameter 3 is "site|extended". "1|TRUE" gives site 1 with the extended calls, and a bare "1"
// gives site 1 without them. A bad site number throws Quiet.
PropertyAddress ReadAddress(const CompiledScript& s, int32_t i) {
  const auto site = SplitBar(Text(s, i, 3), "FALSE");
  return {Flag(s, i, 1), Number(site.first), ToBool(site.second), Text(s, i, 4), Text(s, i, 5)};
}

void GetPropertyStatement(const CompiledScript& s, int32_t i) {
  Redirection redirection;
  // The result stays "!ERROR!" when the library can't be written, the site number is bad, or the
  // library call returns zero.
  std::string value = "!ERROR!";
  IisLibraryFiles files;
  const Backend backend = Begin(files);
  try {
    const PropertyAddress a = ReadAddress(s, i);
    if (backend == Backend::kLibrary) {
      std::vector<char> buffer(kIisBufferSize, '\0');
      const std::string& library = a.extended ? files.ex : files.plain;
      const uint8_t ok =
          CallIisLibrary<uint8_t>(library, a.extended ? "GetIISPropertyEx" : "GetIISProperty", uint8_t(0), a.site,
                                  a.folder.c_str(), a.name.c_str(), buffer.data(), kIisBufferSize);
      buffer.back() = '\0';
      if (ok) value = buffer.data();
    } else if (backend == Backend::kScripting) {
      value = scripting::GetProperty(a.ofSite, a.site, a.folder, a.name);
    }
  } catch (const Quiet&) {
  }
  // The result variable is defined in every case, so a quiet end here still yields "!ERROR!"
  // rather than nothing.
  DefineResult(PlainOrWrappedName(RawParameter(s, i, 6)), value, ActionOrigin(s, i));
}

void SetPropertyStatement(const CompiledScript& s, int32_t i) {
  Redirection redirection;
  IisLibraryFiles files;
  const Backend backend = Begin(files);
  const PropertyAddress a = ReadAddress(s, i);
  const std::string value = Text(s, i, 6);
  // A library that could not be written makes this statement do nothing.
  if (backend == Backend::kLibrary)
    CallIisLibrary<uint8_t>(a.extended ? files.ex : files.plain, a.extended ? "SetIISPropertyEx" : "SetIISProperty",
                            uint8_t(0), a.site, a.folder.c_str(), a.name.c_str(), value.c_str());
  else if (backend == Backend::kScripting)
    scripting::SetProperty(a.ofSite, a.site, a.folder, a.name, value);
}

void CreateSiteStatement(const CompiledScript& s, int32_t i) {
  IisLibraryFiles files;
  const Backend backend = Begin(files);
  scripting::SiteSettings p;
  p.name = Translated(s, i, 1, 1);
  p.number = Text(s, i, 2);
  p.address = Text(s, i, 3);
  p.host = Text(s, i, 4);
  p.port = Text(s, i, 5);
  p.securePort = Text(s, i, 6);
  // Every parameter is read before anything is created, so a bad number in parameters 7, 14 or 15
  // ends the statement with no site made.
  p.timeout = Number(Text(s, i, 7));
  p.keepAlive = Flag(s, i, 8);
  p.log = Flag(s, i, 9);
  p.asp = Flag(s, i, 10);
  p.exe = Flag(s, i, 11);
  p.unlimited = Flag(s, i, 12);
  // Parameter 13 is passed only to the library. The scripting back end has no use for it.
  const bool flag13 = Flag(s, i, 13);
  p.maxConnections = Number(Text(s, i, 14));
  p.size = Number(Text(s, i, 15));
  // The number is handed over as text, so the scripting side can pick the first free site when it
  // is not a whole number.
  if (backend == Backend::kScripting) return scripting::CreateSite(p);
  if (backend != Backend::kLibrary) return;
  auto b = [](bool on) { return int32_t(on ? 1 : 0); };
  CallIisLibrary<int32_t>(files.plain, "CreateIISSite", 0, p.name.c_str(), p.number.c_str(), p.address.c_str(),
                          p.host.c_str(), p.port.c_str(), p.securePort.c_str(), p.timeout, b(p.keepAlive), b(p.log),
                          b(p.asp), b(p.exe), b(p.unlimited), b(flag13), p.maxConnections, p.size);
}

void DeleteSiteStatement(const CompiledScript& s, int32_t i) {
  IisLibraryFiles files;
  const Backend backend = Begin(files);
  const int32_t site = Number(Text(s, i, 1));
  if (backend == Backend::kLibrary)
    CallIisLibrary<int32_t>(files.plain, "DeleteIISSite", 0, site);
  else if (backend == Backend::kScripting)
    scripting::DeleteSite(site);
}

void ControlSiteStatement(const CompiledScript& s, int32_t i) {
  IisLibraryFiles files;
  const Backend backend = Begin(files);
  const int32_t site = Number(Text(s, i, 1));
  // The operation is read raw, without path expansion, unlike the site number.
  const int32_t operation = Number(RawParameter(s, i, 2));
  if (backend == Backend::kLibrary)
    CallIisLibrary<int32_t>(files.plain, "ControlIISSite", 0, site, operation);
  else if (backend == Backend::kScripting)
    scripting::ControlSite(site, operation);
}

// ASP.NET registered for the folder with the framework's aspnet_regiis.exe.
void RegisterAspNet(const std::string& selector, int32_t site, const std::string& folder) {
  // Selectors "1", "2" and "3" pick those framework folders, and any other text is used as the
  // folder name itself. Selector "2" with site 1 and folder "app" runs aspnet_regiis.exe in the
  // v2.0.50727 folder with -s "w3svc/1/Root/app".
  const std::string version = selector == "1"   ? "v1.1.4322"
                              : selector == "2" ? "v2.0.50727"
                              : selector == "3" ? "v4.0.30319"
                                                : selector;
  char windows[MAX_PATH] = {};
  GetWindowsDirectoryA(windows, MAX_PATH);
  const std::string toolFolder = IncludeTrailingBackslash(windows) + "Microsoft.NET\\Framework\\" + version;
  RunAndWait(toolFolder + "\\aspnet_regiis.exe",
             "-s \"w3svc/" + std::to_string(site) + "/" + scripting::FolderObjectName(folder) + "\"", toolFolder);
}

void CreateFolderStatement(const CompiledScript& s, int32_t i) {
  Redirection redirection;
  IisLibraryFiles files;
  const Backend backend = Begin(files);
  scripting::FolderSettings f;
  f.name = Translated(s, i, 1, 1);
  f.path = Text(s, i, 2);
  // Parameters 3 to 8 fill these flags in the order listed.
  bool* flags[] = {&f.source, &f.read, &f.write, &f.browse, &f.log, &f.index};
  for (int k = 0; k < 6; ++k) *flags[k] = Flag(s, i, 3 + k);
  // Parameter 9 is "mode|pool" and parameter 10 is "execute|selector". The selector defaults to
  // "0", which means no ASP.NET registration.
  const auto application = SplitBar(Text(s, i, 9), "");
  const auto execute = SplitBar(Text(s, i, 10), "0");
  f.applicationMode = Number(application.first);
  f.pool = application.second;
  f.execute = Number(execute.first);
  f.defaultDocEnabled = Flag(s, i, 11);
  f.defaultDocs = Translated(s, i, 12, 2);
  f.footer = Translated(s, i, 13, 3);
  f.anonymous = Flag(s, i, 14);
  f.windows = Flag(s, i, 15);
  f.basic = Flag(s, i, 16);
  f.mimeTypes = Text(s, i, 17);
  f.site = Number(Text(s, i, 18));
  bool created = false;
  if (backend == Backend::kScripting) {
    created = scripting::CreateFolder(f);
  } else if (backend == Backend::kLibrary) {
    auto b = [](bool on) { return int32_t(on ? 1 : 0); };
    // The library reports success with a non-zero value.
    created = CallIisLibrary<int32_t>(files.plain, "CreateIISSiteFolder", 0, f.name.c_str(), f.site, f.path.c_str(),
                                      b(f.source), b(f.read), b(f.write), b(f.browse), b(f.log), b(f.index),
                                      f.applicationMode, f.execute, b(f.defaultDocEnabled), f.defaultDocs.c_str(),
                                      f.footer.c_str(), b(f.anonymous), b(f.windows), b(f.basic), f.mimeTypes.c_str(),
                                      f.pool.c_str()) != 0;
  }
  // ASP.NET is registered only after the folder was reported created.
  if (created && execute.second != "0") RegisterAspNet(execute.second, f.site, f.name);
}

void DeleteFolderStatement(const CompiledScript& s, int32_t i) {
  Redirection redirection;
  IisLibraryFiles files;
  const Backend backend = Begin(files);
  const int32_t site = Number(Text(s, i, 1));
  const std::string folder = Text(s, i, 2);
  if (backend == Backend::kLibrary)
    CallIisLibrary<int32_t>(files.plain, "DeleteIISSiteFolder", 0, site, folder.c_str());
  else if (backend == Backend::kScripting)
    scripting::DeleteFolder(site, folder);
}

// The anonymous account through the back end in use; a library that cannot be written is
// the statement's runtime error.
std::string AnonymousUserText() {
  IisLibraryFiles files;
  const Backend backend = Begin(files);
  if (backend == Backend::kLibraryMissing) throw ScriptError("The IIS administration library could not be written");
  return backend == Backend::kLibrary ? LibraryText(files.plain, "GetIISAnonUser") : scripting::AnonymousUser();
}

void AnonymousUserStatement(const CompiledScript& s, int32_t i) {
  const std::string name = RawParameter(s, i, 1);
  // Without a variable name the statement does nothing, and no back end is touched.
  if (name.empty()) return;
  const std::string origin = ActionOrigin(s, i);
  // The result is defined empty before the lookup, so it still exists if the lookup throws.
  DefineResult(name, "", origin);
  AssignVariable(name, AnonymousUserText(), origin);
}

// The handler, with the quiet end of a failed conversion.
template <void (*F)(const CompiledScript&, int32_t)>
void Quietly(const CompiledScript& s, int32_t i) {
  try {
    F(s, i);
  } catch (const Quiet&) {
  }
}

// Same lookup as the statement, but a library that could not be written gives empty text instead
// of an error.
std::string AnonymousUserSetting() {
  try {
    return AnonymousUserText();
  } catch (const ScriptError&) {
    return std::string();
  }
}

}  // namespace

std::string& IisHost() {
  // Holds "localhost" until the first statement copies IISHOST into it.
  static std::string host = "localhost";
  return host;
}

// Combines major and minor as major × 10 + minor. Version 7.0 gives 70 and uses the library, while
// 6.0 gives 60 and does not. A minor of 10 or more also counts, so 6.10 gives 70.
bool IisVersionUsesLibrary(uint32_t major, uint32_t minor) { return uint64_t(major) * 10 + minor > 69; }

bool IisLibraryVersionInstalled() {
  HKEY key = nullptr;
  // A missing key, a missing value or a value that is not a DWORD all give false, which selects
  // the scripting back end.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\INetStp", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  DWORD values[2] = {};
  bool ok = true;
  const char* names[2] = {"MajorVersion", "MinorVersion"};
  for (int k = 0; k < 2 && ok; ++k) {
    DWORD type = 0, size = sizeof(DWORD);
    ok = RegQueryValueExA(key, names[k], nullptr, &type, reinterpret_cast<BYTE*>(&values[k]), &size) == ERROR_SUCCESS &&
         type == REG_DWORD;
  }
  RegCloseKey(key);
  return ok && IisVersionUsesLibrary(values[0], values[1]);
}

void RegisterIisStatements() {
  RegisterStatement("Get IIS Site List", Quietly<SiteListStatement>);
  RegisterStatement("Get IIS Site Index", Quietly<SiteIndexStatement>);
  RegisterStatement("Get IIS Property", Quietly<GetPropertyStatement>);
  RegisterStatement("Set IIS Property", Quietly<SetPropertyStatement>);
  RegisterStatement("Create IIS Site", Quietly<CreateSiteStatement>);
  RegisterStatement("Delete IIS Site", Quietly<DeleteSiteStatement>);
  RegisterStatement("Control IIS Site", Quietly<ControlSiteStatement>);
  RegisterStatement("Create Virtual Folder", Quietly<CreateFolderStatement>);
  RegisterStatement("Delete Virtual Folder", Quietly<DeleteFolderStatement>);
  RegisterStatement("IIS Anonymous User", Quietly<AnonymousUserStatement>);
  // The anonymous user lookup is also offered outside the statement through this provider, which
  // never raises the library error.
  SetIisAnonymousUserProvider(AnonymousUserSetting);
}

}  // namespace vornik
