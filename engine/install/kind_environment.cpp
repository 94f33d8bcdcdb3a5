// "Set Environment": an environment variable set, prepended or appended to, or deleted in
// the registry. An element that a ";"-separated list holds already is not added again.
// Undone by "Delete Environment", which removes exactly the logged elements.
#include <windows.h>

#include "engine/common/bitness.h"
#include "engine/common/handles.h"
#include "engine/install/change_kinds.h"
#include "engine/install/native_thread.h"
#include "engine/install/run_backups.h"
#include "engine/install/undo_log.h"
#include "engine/script/statement_text.h"
#include "engine/script/variables.h"
#include "formats/comma_text.h"

namespace vornik::kinds {

namespace {

const char kSystemKey[] = "System\\CurrentControlSet\\Control\\Session Manager\\Environment";

// The value's text and type (1 text, 2 expandable); false when it does not exist.
bool ReadValue(HKEY root, const std::string& key, const std::string& name, std::string& text, DWORD& type) {
  UniqueKey k;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE | RegistryView(), k.put()) != ERROR_SUCCESS) return false;
  DWORD size = 0;
  if (RegQueryValueExA(k.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  std::string data(size + 1, '\0');
  if (RegQueryValueExA(k.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size) !=
      ERROR_SUCCESS)
    return false;
  text = (type == REG_SZ || type == REG_EXPAND_SZ) ? std::string(data.c_str()) : std::string();
  return true;
}

DWORD WriteValue(HKEY root, const std::string& key, const std::string& name, const std::string& value, DWORD type,
                 bool remove) {
  UniqueKey k;
  LONG e = RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | RegistryView(), nullptr, k.put(), nullptr);
  if (e != ERROR_SUCCESS) return DWORD(e);
  if (remove) {
    e = RegDeleteValueA(k.get(), name.c_str());
    return e == ERROR_FILE_NOT_FOUND ? 0 : DWORD(e);
  }
  return DWORD(RegSetValueExA(k.get(), name.c_str(), 0, type == 2 ? REG_EXPAND_SZ : REG_SZ,
                              reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1)));
}

void BroadcastEnvironmentChange() {
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>("Environment"), SMTO_ABORTIFHUNG, 1,
                      &ignored);
}

void Build(const CompiledScript& s, int32_t i, TextList& f) {
  f.push_back(ExpandedParameter(s, i, 1));
  f.push_back(ExpandedParameter(s, i, 2));
  for (int n : {3, 4, 5, 6}) f.push_back(RawParameter(s, i, n));
}

bool Apply(TNativeThread& t, const TextList& f) {
  const std::string name = FieldAt(f, 0), value = FieldAt(f, 1), mode = FieldAt(f, 2), placement = FieldAt(f, 3);
  const bool logged = ToBool(FieldAt(f, 4)), systemWide = ToBool(FieldAt(f, 5));
  const HKEY root = systemWide ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  const std::string key = systemWide ? kSystemKey : "Environment";
  std::string existing;
  DWORD existingType = 0;
  const bool exists = ReadValue(root, key, name, existing, existingType);
  if (mode == "1" && exists) return true;
  DWORD type = 1;
  std::string newValue = value;
  if (placement != "2" && exists) {
    // an element the list holds already (a repair, a second install) is not added again, and
    // not logged: the uninstall leaves what was there before alone
    if (mode != "2" && ListHoldsElements(existing, value)) {
      TraceItem(name + "=" + existing);
      return true;
    }
    newValue = placement == "0" ? value + existing : existing + value;
    if (existingType == REG_EXPAND_SZ) type = 2;
  }
  const std::string object = name + "=" + newValue;
  if (!t.ReportApplyProgress(object, 1024)) return false;
  const bool undo = logged && mode != "2";
  BackUpRegistryValue(root, key, name);
  if (undo)
    AppendUndoEntry("Set Environment", ToCommaText({HandleText(root), key, name, value, std::to_string(type),
                                                    placement == "2" ? "TRUE" : "FALSE"},
                                                   CommaRules::Records));
  RetryResult r = t.Retry([&] { return WriteValue(root, key, name, newValue, type, mode == "2"); }, object);
  if (r == RetryResult::Aborted) return false;
  if (r == RetryResult::Ignored) {
    if (undo) DropLastUndoEntry();
    return true;
  }
  TraceItem(object);
  BroadcastEnvironmentChange();
  return true;
}

}  // namespace

const ChangeKind kSetEnvironment{"Set Environment", false, Build, [](const TextList&) -> uint64_t { return 1024; },
                                 Apply};

bool UndoDeleteEnvironment(TNativeThread& t, const TextList& items, uint64_t weight) {
  const HKEY root = RootFromHandleText(FieldAt(items, 0));
  const std::string key = FieldAt(items, 1), name = FieldAt(items, 2), value = FieldAt(items, 3);
  const DWORD type = FieldAt(items, 4) == "2" ? 2 : 1;
  const bool replaced = ToBool(FieldAt(items, 5));
  std::string object = name + "=" + value;
  if (root && !name.empty()) {
    std::string current;
    DWORD currentType = 0;
    bool write = false, remove = false;
    std::string rest;
    if (replaced) {
      remove = true;
    } else if (ReadValue(root, key, name, current, currentType) && !current.empty() && !value.empty()) {
      // the logged elements come out of the list as elements ("C:\App" never out of
      // "C:\App2"): the last occurrence of a text that was appended (";C:\App"), else the
      // first; a text without elements of its own comes out where it stands
      rest = current;
      size_t at = std::string::npos;
      if (RemoveListElements(rest, value, value.front() == ';') || (at = current.find(value)) != std::string::npos) {
        if (at != std::string::npos) rest = current.substr(0, at) + current.substr(at + value.size());
        // a variable that held only the logged text did not exist before
        if (rest.empty())
          remove = true;
        else
          write = true;
      }
    }
    if (write || remove) {
      object = name + "=" + rest;
      RetryResult r = t.Retry([&] { return WriteValue(root, key, name, rest, type, remove); }, object);
      if (r == RetryResult::Aborted) return false;
      if (r == RetryResult::Done) {
        TraceItem(object);
        BroadcastEnvironmentChange();
      }
    }
  }
  return t.ReportApplyProgress(name + "=" + value, weight) || t.Rollback();
}

}  // namespace vornik::kinds
