/*
 * Writes shell links through IShellLinkA, sets application-identity properties on saved links
 * through their property store, and pins or unpins shortcuts. Pinning looks up the names of the
 * shell's pin verbs in shell32's string resources and runs the item's matching verb through the
 * shell automation object. Where no verb did it, the target itself is pinned and its link in the
 * Quick Launch "User Pinned" folders is renamed after the shortcut. RunPinStep first applies the
 * queued decorations, then compares the previous and new pin lists so that only the differences
 * are pinned or unpinned.
 */
#include "engine/install/shell_links.h"

#include <objbase.h>
#include <shlobj.h>
// after the shell headers
#include <propsys.h>
#include <shldisp.h>

#include <vector>

#include "engine/common/com_ref.h"
#include "engine/common/file_ops.h"
#include "engine/common/handles.h"
#include "engine/common/os_version.h"
#include "engine/common/system_library.h"
#include "engine/common/wide_text.h"
#include "engine/script/progress.h"

namespace vornik {

namespace {

// Owns one BSTR and frees it on destruction; put hands its slot to a call that fills it, and get
// lends it without giving up ownership.
class Bstr {
 public:
  explicit Bstr(const std::wstring& text) : b_(SysAllocString(text.c_str())) {}
  Bstr() = default;
  ~Bstr() { SysFreeString(b_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return b_; }
  BSTR* put() { return &b_; }

 private:
  BSTR b_ = nullptr;
};

// {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}: the application-identity property set
constexpr GUID kAppUserModel = {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}};

// Loads an existing link read-write, sets one property of the application-identity set, commits
// the store and saves the link back in place; the first failing HRESULT is returned.
HRESULT SetLinkProperty(const std::string& path, DWORD id, PROPVARIANT& value) {
  ComApartment com;
  ComRef<IShellLinkA> link;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.putVoid());
  if (FAILED(hr)) return hr;
  ComRef<IPersistFile> file;
  if (FAILED(hr = link->QueryInterface(IID_IPersistFile, file.putVoid()))) return hr;
  const std::wstring wide = WideText(path);
  if (FAILED(hr = file->Load(wide.c_str(), STGM_READWRITE))) return hr;
  ComRef<IPropertyStore> store;
  if (FAILED(hr = link->QueryInterface(IID_IPropertyStore, store.putVoid()))) return hr;
  PROPERTYKEY key{kAppUserModel, id};
  if (FAILED(hr = store->SetValue(key, value)) || FAILED(hr = store->Commit())) return hr;
  return file->Save(wide.c_str(), TRUE);
}

bool Has(const std::string& text, char c) { return text.find(c) != std::string::npos; }

void Remove(std::string& text, char c) {
  std::string out;
  for (char x : text)
    if (x != c) out += x;
  text = out;
}

struct PinEntry {
  std::string link, text, target;
};

// Entries are link|text|target: "a.lnk|X7|c:\a.exe" gives those three parts, an entry without a
// bar gives only the link, and a target keeps any further bars.
PinEntry SplitPinEntry(const std::string& entry) {
  PinEntry e;
  size_t bar = entry.find('|');
  e.link = entry.substr(0, bar);
  if (bar == std::string::npos) return e;
  std::string rest = entry.substr(bar + 1);
  size_t second = rest.find('|');
  e.text = rest.substr(0, second);
  if (second != std::string::npos) e.target = rest.substr(second + 1);
  return e;
}

// The verb names of a pin operation from the shell's string resources, all languages.
TextList VerbNames(UINT id, bool taskbar) {
  TextList names;
  auto add = [&](const std::string& file) {
    UniqueModule module(LoadResourceLibrary(file));
    char text[512] = {};
    if (module && LoadStringA(module.get(), id, text, sizeof text) > 0) {
      for (const std::string& n : names)
        if (n == text) return;
      names.push_back(text);
    }
  };
  char system[MAX_PATH] = {};
  GetSystemDirectoryA(system, sizeof system);
  const std::string folder = IncludeTrailingBackslash(system);
  // Before Windows version 6.0 only shell32.dll itself is read, and only for the start-menu verbs,
  // so a taskbar list stays empty.
  if (!GetOsVersion().AtLeast(6, 0)) {
    if (!taskbar) add(folder + "shell32.dll");
    return names;
  }
  WIN32_FIND_DATAA d;
  UniqueFind find(FindFirstFileA((folder + "*").c_str(), &d));
  if (!find) return names;
  do {
    const std::string n = d.cFileName;
    // Each subfolder of the system folder that holds shell32.dll.mui adds its text; identical
    // texts are kept once.
    if ((d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && n != "." && n != "..") {
      const std::string mui = folder + n + "\\shell32.dll.mui";
      if (FileExists(mui)) add(mui);
    }
  } while (FindNextFileA(find.get(), &d));
  return names;
}

std::string WithoutAmpersands(std::string text) {
  Remove(text, '&');
  return text;
}

// Exact case-insensitive matches win over matches with the ampersand accelerator marks removed, so
// "P&in" matches "Pin" only in the second pass.
bool VerbMatches(const std::string& verb, const TextList& names) {
  for (const std::string& n : names)
    if (EqualsNoCase(verb, n)) return true;
  for (const std::string& n : names)
    if (EqualsNoCase(WithoutAmpersands(verb), WithoutAmpersands(n))) return true;
  return false;
}

// Runs the matching verbs of the item through the shell's automation object.
void InvokePinVerbs(const std::string& shortcut, bool pin, bool& taskbarDone, bool& startDone) {
  // A part already done loads no names; the ids pick the pin or unpin verb of the taskbar or the
  // start menu, as the code pairs them.
  const TextList taskVerbs = taskbarDone ? TextList() : VerbNames(pin ? 5386 : 5387, true);
  const TextList startVerbs = startDone ? TextList() : VerbNames(pin ? 5381 : 5382, false);
  // no verb name to look for (a system without the shell's language resources): nothing in
  // the item's verb list could match, so the list is not read at all. Wine's automation
  // object, which has no such resources, frees the item's ID list before its verb list is
  // done with it, and reading that list has crashed a setup.
  if (taskVerbs.empty() && startVerbs.empty()) return;
  ComRef<IShellDispatch> shell;
  if (FAILED(CoCreateInstance(CLSID_Shell, nullptr, CLSCTX_INPROC_SERVER, IID_IShellDispatch, shell.putVoid()))) return;
  VARIANT dir;
  VariantInit(&dir);
  // The VARIANT borrows dirText's string, so it is not cleared; dirText frees it.
  Bstr dirText(WideText(ExcludeTrailingBackslash(ExtractFileDir(shortcut))));
  dir.vt = VT_BSTR;
  dir.bstrVal = dirText.get();
  ComRef<Folder> folder;
  if (FAILED(shell->NameSpace(dir, folder.put())) || !folder.get()) return;
  ComRef<FolderItem> item;
  Bstr name(WideText(ExtractFileName(shortcut)));
  if (FAILED(folder->ParseName(name.get(), item.put())) || !item.get()) return;
  ComRef<FolderItemVerbs> verbs;
  long count = 0;
  if (FAILED(item->Verbs(verbs.put())) || !verbs.get() || FAILED(verbs->get_Count(&count))) return;
  // Stops as soon as both parts are done. The start-menu test comes first for each verb, and a
  // part counts as done once its verb ran, whatever DoIt returned.
  for (long i = 0; i < count && !(taskbarDone && startDone); ++i) {
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = i;
    ComRef<FolderItemVerb> verb;
    if (FAILED(verbs->Item(index, verb.put())) || !verb.get()) continue;
    Bstr verbName;
    if (FAILED(verb->get_Name(verbName.put()))) continue;
    const std::string text = AnsiText(verbName.get());
    // Progress is the verb's name with its position, i + 1 of count.
    PostThreadProgress(text, 0, count, i + 1);
    if (!startDone && VerbMatches(text, startVerbs)) {
      verb->DoIt();
      startDone = true;
    } else if (!taskbarDone && VerbMatches(text, taskVerbs)) {
      verb->DoIt();
      taskbarDone = true;
    }
  }
}

std::string LinkName(const std::string& path) {
  std::string name = ExtractFileName(path);
  size_t dot = name.rfind('.');
  // Only the last extension is replaced: "a.b.exe" gives "a.b.lnk", and a name without a dot gains
  // ".lnk".
  return (dot == std::string::npos ? name : name.substr(0, dot)) + ".lnk";
}

std::string QuickLaunchFolder() {
  HKEY key = nullptr;
  char data[MAX_PATH * 2] = {};
  // One byte short of the buffer, so the value always ends with a zero.
  DWORD size = sizeof data - 1, type = 0;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\\", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return std::string();
  // The key is owned only after a successful open.
  UniqueKey owned(key);
  if (RegQueryValueExA(key, "AppData", nullptr, &type, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS)
    return std::string();
  return IncludeTrailingBackslash(data) + "Microsoft\\Internet Explorer\\Quick Launch\\";
}

}  // namespace

HRESULT SaveShellLink(const std::string& path, const ShellLinkFields& fields) {
  ComApartment com;
  ComRef<IShellLinkA> link;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.putVoid());
  if (FAILED(hr)) return hr;
  // The fields are set in this order, and the first failure is returned without saving.
  if (FAILED(hr = link->SetPath(fields.target.c_str())) ||
      FAILED(hr = link->SetWorkingDirectory(fields.workingFolder.c_str())) ||
      FAILED(hr = link->SetArguments(fields.arguments.c_str())) ||
      FAILED(hr = link->SetDescription(fields.description.c_str())) ||
      FAILED(hr = link->SetShowCmd(fields.showCommand)) ||
      FAILED(hr = link->SetIconLocation(fields.iconFile.c_str(), fields.iconIndex)))
    return hr;
  ComRef<IPersistFile> file;
  if (FAILED(hr = link->QueryInterface(IID_IPersistFile, file.putVoid()))) return hr;
  return file->Save(WideText(path).c_str(), TRUE);
}

HRESULT SetShellLinkAppId(const std::string& path, const std::string& appId) {
  std::wstring text = WideText(appId);
  PROPVARIANT value;
  PropVariantInit(&value);
  value.vt = VT_LPWSTR;
  // The PROPVARIANT points into text, which outlives the call, and owns nothing, so it is not
  // cleared.
  value.pwszVal = &text[0];
  return SetLinkProperty(path, 5, value);
}

HRESULT SetShellLinkNotNew(const std::string& path) {
  PROPVARIANT value;
  PropVariantInit(&value);
  value.vt = VT_BOOL;
  value.boolVal = VARIANT_TRUE;
  return SetLinkProperty(path, 8, value);
}

ShortcutDecorationLists& ShortcutDecorations() {
  static ShortcutDecorationLists lists;
  return lists;
}

TextList& PreviousPinList() {
  static TextList list;
  return list;
}

void PinShortcut(const std::string& shortcut, const std::string& target, bool pin, bool taskbar, bool startMenu) {
  try {
    if (!FileExists(shortcut) && !FileExists(target)) return;
    const OsVersion& os = GetOsVersion();
    // Start-menu pinning needs version 5.1 and taskbar pinning 6.1; an older system marks that
    // part done, so nothing is tried for it.
    bool startDone = !startMenu || !os.AtLeast(5, 1), taskbarDone = !taskbar || !os.AtLeast(6, 1);
    if (startDone && taskbarDone) return;
    ComApartment com;
    if (FileExists(shortcut)) InvokePinVerbs(shortcut, pin, taskbarDone, startDone);
    // The fallback needs an existing target and some part that the verbs did not do.
    if ((startDone && taskbarDone) || target.empty() || !FileExists(target)) return;
    // the fallback: pin the target, and give its link in the pinned-link folder the shortcut's name
    const std::string quickLaunch = QuickLaunchFolder();
    if (quickLaunch.empty()) return;
    struct Part {
      bool open, taskbar;
      const char* folder;
    } parts[] = {{!taskbarDone, true, "User Pinned\\TaskBar\\"}, {!startDone, false, "User Pinned\\StartMenu\\"}};
    for (const Part& part : parts) {
      if (!part.open) continue;
      const std::string folder = quickLaunch + part.folder;
      const std::string asShortcut = folder + LinkName(shortcut), asTarget = folder + LinkName(target);
      // Unpinning first gives the shortcut-named link back the target's name, reversing the rename
      // that pinning makes below.
      if (!pin) MoveFileA(asShortcut.c_str(), asTarget.c_str());
      // The target stands in as the shortcut, with an empty target, so that call runs the verbs
      // only and cannot recurse further.
      PinShortcut(target, std::string(), pin, part.taskbar, !part.taskbar);
      if (pin) MoveFileA(asTarget.c_str(), asShortcut.c_str());
    }
  } catch (...) {
    // pinning is a courtesy: nothing of it may fail the installation
  }
}

void RunPinStep(bool pinPhase, const TextList& oldList, const TextList& newList) {
  const ShortcutDecorationLists& lists = ShortcutDecorations();
  // appIds holds path and id in turns, and an odd last entry is ignored. Decorations are applied
  // in both phases.
  for (size_t k = 0; k + 1 < lists.appIds.size(); k += 2) SetShellLinkAppId(lists.appIds[k], lists.appIds[k + 1]);
  for (const std::string& link : lists.notNew) SetShellLinkNotNew(link);
  std::vector<PinEntry> olds, news;
  for (const std::string& e : oldList) olds.push_back(SplitPinEntry(e));
  for (const std::string& e : newList) news.push_back(SplitPinEntry(e));
  // The unpin phase unpins every old entry by its own letters: '7' for the taskbar, 'X' for the
  // start menu.
  if (!pinPhase) {
    for (const PinEntry& o : olds)
      if (!o.text.empty()) PinShortcut(o.link, o.target, false, Has(o.text, '7'), Has(o.text, 'X'));
    return;
  }
  for (const PinEntry& n : news) {
    std::string p = n.text;
    if (p.empty()) continue;
    // A letter that the old entry of the same link already had is dropped, as that pin is in
    // place. Example: old "X7" and new "7" pin nothing.
    for (const PinEntry& o : olds)
      if (EqualsNoCase(o.link, n.link))
        for (char c : {'X', '7'})
          if (Has(p, c) && Has(o.text, c)) Remove(p, c);
    if (!p.empty()) PinShortcut(n.link, n.target, true, Has(p, '7'), Has(p, 'X'));
  }
  for (const PinEntry& o : olds) {
    std::string q = o.text;
    if (q.empty()) continue;
    // Letters that a new entry for the link keeps are not unpinned: old "X7" and new "7" unpin the
    // start menu only.
    for (const PinEntry& n : news)
      if (EqualsNoCase(o.link, n.link))
        for (char c : {'X', '7'})
          if (Has(n.text, c)) Remove(q, c);
    if (!q.empty()) PinShortcut(o.link, o.target, false, Has(q, '7'), Has(q, 'X'));
  }
}

}  // namespace vornik
