// "Write Registry": a registry value written, undone by "Delete Registry" (the value, then
// the key levels the write created, while they are empty).
#include <windows.h>

#include <vector>

#include "engine/common/bitness.h"
#include "engine/common/handles.h"
#include "engine/common/registry.h"
#include "engine/install/change_kinds.h"
#include "engine/install/native_thread.h"
#include "engine/install/run_backups.h"
#include "engine/install/undo_log.h"
#include "engine/script/statement_text.h"
#include "engine/script/variables.h"
#include "formats/comma_text.h"

namespace vornik::kinds {

namespace {

// Fields: the unlogged flag, the root code, key, name, data and the type.
void Build(const CompiledScript& s, int32_t i, TextList& f) {
  // The text "TRUE" in field 0 makes Apply skip the backup and the undo entry.
  f.push_back(RawParameter(s, i, 1) == "10" ? "TRUE" : "FALSE");
  std::string root = RawParameter(s, i, 2);
  // Root code 4 is settled at build time by ALLUSERS: 2 when it is true, otherwise 1.
  if (root == "4") root = ToBool(GetVariable("ALLUSERS")) ? "2" : "1";
  f.push_back(root);
  for (int n : {3, 4, 5}) f.push_back(ExpandedParameter(s, i, n));
  // Parameter 6 picks STRING; otherwise parameter 7 read as a flag picks INTEGER, and else its raw
  // text is the type name WriteValue matches.
  if (BoolParameter(s, i, 6))
    f.push_back("STRING");
  else if (BoolParameter(s, i, 7))
    f.push_back("INTEGER");
  else
    f.push_back(RawParameter(s, i, 7));
}

uint64_t Weight(const TextList&) { return 512; }

bool HexByte(char c, int& v) {
  if (c >= '0' && c <= '9')
    v = c - '0';
  else if (c >= 'a' && c <= 'f')
    v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    v = c - 'A' + 10;
  else
    return false;
  return true;
}

// Hexadecimal byte text ("0a1B..."); blanks and commas between bytes are allowed.
bool ParseHexBytes(const std::string& text, std::string& bytes) {
  // Holds the high nibble while a byte is half read, and is -1 between bytes.
  int high = -1;
  for (char c : text) {
    int v = 0;
    if (HexByte(c, v)) {
      if (high < 0) {
        high = v;
      } else {
        bytes += char(high * 16 + v);
        high = -1;
      }
    } else if (!(c == ' ' || c == ',' || c == '\t') || high >= 0) {
      return false;
    }
  }
  // An odd count of digits leaves a half byte and fails, so "0a1" is rejected.
  return high < 0;
}

// The items of an existing multi-string value.
bool ReadMultiString(HKEY key, const std::string& name, TextList& items) {
  // The first query only learns the size, and the type check makes any other value type read as no
  // list.
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_MULTI_SZ)
    return false;
  std::string data(size, '\0');
  if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size) != ERROR_SUCCESS)
    return false;
  // The second query can return fewer bytes than the first reported, so the buffer is cut to what
  // was read.
  data.resize(size);
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\0', start);
    if (end == std::string::npos) end = data.size();
    // An empty item ends the list, so items after an empty string inside the value are not read.
    if (end == start) break;  // the list's closing NUL
    items.emplace_back(data, start, end - start);
    start = end + 1;
  }
  return true;
}

DWORD SetValue(HKEY key, const std::string& name, DWORD type, const void* data, size_t size) {
  return DWORD(RegSetValueExA(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), DWORD(size)));
}

DWORD WriteValue(HKEY root, const std::string& keyPath, const std::string& name, const std::string& data,
                 const std::string& type) {
  UniqueKey key;
  LONG e = RegCreateKeyExA(root, keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE | RegistryView(),
                           nullptr, key.put(), nullptr);
  if (e != ERROR_SUCCESS) return DWORD(e);
  if (type == "STRING" || type == "EXPANDSTRING")
    return SetValue(key.get(), name, type == "STRING" ? REG_SZ : REG_EXPAND_SZ, data.c_str(), data.size() + 1);
  if (type == "INTEGER") {
    auto v = ParseInt64(data);
    // Accepts -2147483648 to 4294967295; a negative value is stored as its 32-bit pattern, so -1
    // is written as 0xFFFFFFFF.
    if (!v || *v < INT32_MIN || *v > int64_t(UINT32_MAX)) return RPC_S_INVALID_STRING_BINDING;  // 1700
    DWORD d = DWORD(uint32_t(*v));
    return SetValue(key.get(), name, REG_DWORD, &d, sizeof d);
  }
  if (type == "APPEND" || type == "PREPEND") {
    TextList items;
    // A missing or non-list value starts an empty list: "a\0b\0\0" with APPEND "c" becomes
    // "a\0b\0c\0\0", and with PREPEND "c" becomes "c\0a\0b\0\0".
    ReadMultiString(key.get(), name, items);
    if (type == "APPEND")
      items.push_back(data);
    else
      items.insert(items.begin(), data);
    std::string block;
    for (const auto& item : items) block += item + '\0';
    block += '\0';
    return SetValue(key.get(), name, REG_MULTI_SZ, block.data(), block.size());
  }
  if (type == "BINARY") {
    std::string bytes;
    if (!ParseHexBytes(data, bytes)) return RPC_S_INVALID_STRING_BINDING;
    return SetValue(key.get(), name, REG_BINARY, bytes.data(), bytes.size());
  }
  return ERROR_INVALID_DATATYPE;  // a type this engine does not know: reported, nothing written
}

// A logged write backs up the old value and journals the undo entry before writing; an ignored
// failure drops that entry again, and only a written value is traced.
bool Apply(TNativeThread& t, const TextList& f) {
  const bool logged = !ToBool(FieldAt(f, 0));
  const HKEY root = RootFromCode(FieldAt(f, 1));
  const std::string key = FieldAt(f, 2), name = FieldAt(f, 3), data = FieldAt(f, 4), type = FieldAt(f, 5);
  const std::string rootName = RootName(root);
  const std::string object =
      IncludeTrailingBackslash(rootName) + IncludeTrailingBackslash(key) + IncludeTrailingBackslash(name) + data;
  if (!t.ReportApplyProgress(object, 512)) return false;
  if (logged) {
    BackUpRegistryValue(root, key, name);
    AppendUndoEntry("Write Registry", ToCommaText({HandleText(root), key, name}, CommaRules::Records));
  }
  RetryResult r = t.Retry([&] { return WriteValue(root, key, name, data, type); }, object);
  if (r == RetryResult::Aborted) return false;
  if (r == RetryResult::Ignored) {
    if (logged) DropLastUndoEntry();
    return true;
  }
  TraceItem(IncludeTrailingBackslash(rootName) + IncludeTrailingBackslash(key) + name + data);
  return true;
}

bool ValueExists(HKEY root, const std::string& key, const std::string& name) {
  UniqueKey k;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE | RegistryView(), k.put()) != ERROR_SUCCESS) return false;
  return RegQueryValueExA(k.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool KeyExists(HKEY root, const std::string& key) {
  UniqueKey k;
  return RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE | RegistryView(), k.put()) == ERROR_SUCCESS;
}

// A key without subkeys and values (the default value counts as a value).
bool KeyEmpty(HKEY root, const std::string& key) {
  // Opening failure returns false, so a missing key never counts as empty; the undo checks
  // existence first.
  UniqueKey k;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE | RegistryView(), k.put()) != ERROR_SUCCESS) return false;
  DWORD subkeys = 0, values = 0;
  if (RegQueryInfoKeyA(k.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS)
    return false;
  return subkeys == 0 && values == 0;
}

}  // namespace

const ChangeKind kWriteRegistry{"Write Registry", false, Build, Weight, Apply};

// Deletes the value, then the key levels from item 3 on, in their order, while each is empty. An
// unknown root or an empty key deletes nothing but still reports progress.
bool UndoDeleteRegistry(TNativeThread& t, const TextList& items, uint64_t weight) {
  const HKEY root = RootFromHandleText(FieldAt(items, 0));
  const std::string key = FieldAt(items, 1), name = FieldAt(items, 2);
  const std::string rootName = root ? RootName(root) : FieldAt(items, 0);
  const std::string object = rootName + "\\" + key + "\\" + name;
  if (root && !key.empty()) {
    RetryResult r = t.Retry(
        [&]() -> DWORD {
          UniqueKey k;
          LONG e = RegOpenKeyExA(root, key.c_str(), 0, KEY_SET_VALUE | KEY_QUERY_VALUE | RegistryView(), k.put());
          if (e == ERROR_SUCCESS) e = RegDeleteValueA(k.get(), name.c_str());
          // A value that is already gone counts as deleted.
          return (e == ERROR_SUCCESS || !ValueExists(root, key, name)) ? 0 : DWORD(e);
        },
        object);
    if (r == RetryResult::Aborted) return false;
    TraceItem(object, 10);
    for (size_t n = 3; n < items.size(); ++n) {
      const std::string& level = items[n];
      // Empty or missing levels are skipped; the first level that still holds something stops the
      // walk, since the levels after it are left as they are.
      if (level.empty() || !KeyExists(root, level)) continue;
      if (!KeyEmpty(root, level)) break;
      r = t.Retry(
          [&]() -> DWORD {
            DWORD e = DeleteRegistryKey(root, level);
            return (e == ERROR_SUCCESS || !KeyExists(root, level)) ? 0 : e;
          },
          rootName + "\\" + level);
      if (r == RetryResult::Aborted) return false;
      TraceItem(rootName + "\\" + level, 10);
    }
  }
  return t.ReportApplyProgress(object, weight) || t.Rollback();
}

}  // namespace vornik::kinds
