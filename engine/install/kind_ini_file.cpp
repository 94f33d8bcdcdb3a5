// "Edit INI File": a key of an INI file written, written when absent, deleted, put in front
// of a comma list, or removed from one. Undone by "Remove INI Entry".
#include <windows.h>

#include <vector>

#include "engine/install/change_kinds.h"
#include "engine/install/native_thread.h"
#include "engine/install/run_backups.h"
#include "engine/install/undo_log.h"
#include "engine/script/statement_text.h"
#include "engine/script/variables.h"
#include "formats/comma_text.h"
#include "formats/text_lines.h"

namespace vornik::kinds {

namespace {

// The character size of every profile read; a longer value or section comes back cut short.
constexpr DWORD kIniBuffer = 266240;

std::string ReadKey(const std::string& file, const std::string& section, const std::string& key) {
  std::vector<char> buffer(kIniBuffer, '\0');
  // The count excludes the terminating null, and a missing key yields the empty default, so n is
  // 0.
  DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buffer.data(), kIniBuffer, file.c_str());
  return std::string(buffer.data(), n);
}

// A null value deletes the key; an error code of 0 becomes ERROR_WRITE_FAULT so Retry still sees a
// failure.
DWORD WriteKey(const std::string& file, const std::string& section, const std::string& key, const std::string* value) {
  if (WritePrivateProfileStringA(section.c_str(), key.c_str(), value ? value->c_str() : nullptr, file.c_str()))
    return 0;
  DWORD e = GetLastError();
  return e ? e : ERROR_WRITE_FAULT;
}

// The text without the first occurrence of value + ", ", value + ",", ", " + value or "," +
// value (in that order of preference); false when none occurs.
bool RemoveFromList(const std::string& text, const std::string& value, std::string& rest) {
  // The search ignores case: in "a, b, c" the value "b" matches "b, " and leaves "a, c", while "c"
  // matches only ", c" and leaves "a, b".
  for (const std::string& form : {value + ", ", value + ",", ", " + value, "," + value}) {
    size_t at = FindNoCase(text, form);
    if (at != std::string::npos) {
      rest = text.substr(0, at) + text.substr(at + form.size());
      return true;
    }
  }
  return false;
}

// A section left without keys goes, and a file left without anything in it.
void RemoveIfEmpty(const std::string& file, const std::string& section) {
  std::vector<char> buffer(kIniBuffer, '\0');
  // A section read returning 0 characters has no keys left, so the section itself is deleted.
  if (GetPrivateProfileSectionA(section.c_str(), buffer.data(), kIniBuffer, file.c_str()) == 0)
    WritePrivateProfileStringA(section.c_str(), nullptr, nullptr, file.c_str());
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());  // flushes the system's cache
  std::string text;
  // A file holding nothing but blanks is deleted.
  if (ReadFileBytes(file, text) && TrimBlanks(text).empty()) {
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(file.c_str());
  }
}

// Fields: file path (folder plus name), parameters 4, 5 and 6, then parameter 3, which Apply reads
// as the mode in field 4.
void Build(const CompiledScript& s, int32_t i, TextList& f) {
  f.push_back(IncludeTrailingBackslash(ExpandPathText(RawParameter(s, i, 1))) + ExpandedParameter(s, i, 2));
  for (int n : {4, 5, 6}) f.push_back(ExpandedParameter(s, i, n));
  f.push_back(ExpandedParameter(s, i, 3));
}

bool Apply(TNativeThread& t, const TextList& f) {
  const std::string file = FieldAt(f, 0), section = FieldAt(f, 1), key = FieldAt(f, 2), mode = FieldAt(f, 4);
  std::string value = FieldAt(f, 3);
  auto object = [&] { return file + ": [" + section + "] " + key + "=" + value; };
  // Modes 2 (delete) and 4 (remove from a list) log nothing, so no undo entry is written for them.
  const bool logged = mode != "2" && mode != "4";
  bool remove = mode == "2";
  // Mode 4 traced: existing "x, y" with value "y" writes "x"; existing "y" alone deletes the key;
  // "xy" contains "y" but matches no list form and is not equal to it, so nothing changes.
  if (mode == "4") {
    std::string existing = ReadKey(file, section, key), rest;
    if (FindNoCase(existing, value) == std::string::npos) return true;
    if (RemoveFromList(existing, value, rest)) {
      value = rest;
      remove = rest.empty();
    } else if (EqualsNoCase(TrimBlanks(existing), value)) {
      remove = true;
    } else {
      return true;
    }
  }
  if (mode == "1" || mode == "3") {
    std::string existing = ReadKey(file, section, key);
    // Mode 1 writes only when the key reads empty; mode 3 puts the value in front, "new" and "old"
    // giving "new, old".
    if (mode == "1" && !existing.empty()) return true;
    if (mode == "3" && !existing.empty()) value = value + ", " + existing;
  }
  if (!t.ReportApplyProgress(object(), 10240)) return false;
  BackUpFile(file, true);
  // Only mode 3 logs its original value, the text put in front, so the undo takes out just that
  // element; other modes log an empty value, which the undo reads as delete the key.
  if (logged)
    AppendUndoEntry("Edit INI File", ToCommaText({file, section, key, mode == "3" ? FieldAt(f, 3) : std::string()},
                                                 CommaRules::Records));
  RetryResult r = t.Retry([&] { return WriteKey(file, section, key, remove ? nullptr : &value); }, object());
  if (r == RetryResult::Aborted) return false;
  if (r == RetryResult::Ignored) {
    if (logged) DropLastUndoEntry();
    return true;
  }
  TraceItem(object());
  return true;
}

}  // namespace

const ChangeKind kEditIniFile{"Edit INI File", false, Build, [](const TextList&) -> uint64_t { return 10240; }, Apply};

bool UndoRemoveIniEntry(TNativeThread& t, const TextList& items, uint64_t weight) {
  const std::string file = FieldAt(items, 0), section = FieldAt(items, 1), key = FieldAt(items, 2),
                    value = FieldAt(items, 3);
  const std::string object = file + ": [" + section + "] " + key + "=" + value;
  if (!file.empty()) {
    // An empty logged value deletes the key; otherwise the element is taken out of the list, or
    // the key is deleted when it holds exactly that value, and anything else is left untouched.
    bool remove = value.empty(), write = false;
    std::string rest;
    if (!remove) {
      std::string existing = ReadKey(file, section, key);
      if (!existing.empty() && FindNoCase(existing, value) != std::string::npos) {
        if (RemoveFromList(existing, value, rest))
          write = true;
        else if (EqualsNoCase(TrimBlanks(existing), value))
          remove = true;
      }
    }
    if (remove || write) {
      RetryResult r = t.Retry([&] { return WriteKey(file, section, key, remove ? nullptr : &rest); }, object);
      if (r == RetryResult::Aborted) return false;
      // Only after a delete are the emptied section and a blank file removed.
      if (remove) RemoveIfEmpty(file, section);
    }
    TraceItem(object);
  }
  // When progress returns false the result is that of Rollback.
  return t.ReportApplyProgress(object, weight) || t.Rollback();
}

}  // namespace vornik::kinds
