/*
 * Reads and deletes registry values and keys, with the view flag passed explicitly on each call so
 * callers choose the 32-bit or 64-bit view. Every opened key is held by UniqueKey and closed on
 * each return path. DeleteRegistryTree removes subkeys depth-first before the key itself, because
 * a plain key deletion refuses a key that still has children.
 */
#include "engine/common/registry.h"

#include <vector>

#include "engine/common/handles.h"
#include "engine/common/os_version.h"

namespace vornik {

// Is 0 on 32-bit Windows, where the flag has no meaning.
REGSAM Registry64Flags() { return IsWindows64() ? KEY_WOW64_64KEY : 0; }

std::optional<std::string> ReadRegistryString(HKEY root, const std::string& key, const std::string& value,
                                              REGSAM view) {
  UniqueKey k;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE | view, k.put()) != ERROR_SUCCESS) return std::nullopt;
  DWORD type = 0, size = 0;
  // A null value name makes RegQueryValueExA read the key's default value.
  const char* name = value.empty() ? nullptr : value.c_str();
  // This first query only fetches the type and the byte size.
  if (RegQueryValueExA(k.get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  // The two extra zero bytes keep the data terminated even when the stored string lacks a
  // terminating null: 5 stored bytes "abcde" land in a 7-byte buffer whose last two bytes are
  // zero.
  std::vector<char> buf(size + 2, '\0');
  if (RegQueryValueExA(k.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) != ERROR_SUCCESS)
    return std::nullopt;
  // Stops at the first null; REG_EXPAND_SZ data is returned without expansion.
  return std::string(buf.data());
}

std::optional<DWORD> ReadRegistryDword(HKEY root, const std::string& key, const std::string& value, REGSAM view) {
  UniqueKey k;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE | view, k.put()) != ERROR_SUCCESS) return std::nullopt;
  DWORD type = 0, data = 0, size = sizeof data;
  // The size check rejects data of any length other than four bytes, even when the type says
  // REG_DWORD.
  if (RegQueryValueExA(k.get(), value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof data)
    return std::nullopt;
  return data;
}

bool DeleteRegistryValue(HKEY root, const std::string& key, const std::string& value, REGSAM view) {
  UniqueKey k;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_SET_VALUE | view, k.put()) != ERROR_SUCCESS) return false;
  return RegDeleteValueA(k.get(), value.c_str()) == ERROR_SUCCESS;
}

DWORD DeleteRegistryKey(HKEY root, const std::string& key, REGSAM view) {
  using DeleteKeyEx = LONG(WINAPI*)(HKEY, LPCSTR, REGSAM, DWORD);
  // Resolved once per process. RegDeleteKeyExA honours the view flag; the RegDeleteKeyA fallback
  // deletes in the process's own view.
  static const auto deleteKeyEx = reinterpret_cast<DeleteKeyEx>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("advapi32.dll"), "RegDeleteKeyExA")));
  if (deleteKeyEx) return DWORD(deleteKeyEx(root, key.c_str(), view, 0));
  return DWORD(RegDeleteKeyA(root, key.c_str()));
}

bool DeleteRegistryTree(HKEY root, const std::string& key, REGSAM view) {
  {
    // This scope closes the enumeration handle before the key itself is deleted.
    UniqueKey k;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | view, k.put()) != ERROR_SUCCESS)
      return false;
    std::vector<std::string> subkeys;
    char name[256];
    // Names are collected first because deleting subkeys while enumerating would shift the
    // indices.
    for (DWORD n = 0;; ++n) {
      DWORD size = sizeof name;
      // Enumeration stops at the first error, which is normally ERROR_NO_MORE_ITEMS; a name longer
      // than the 256-byte buffer also ends it.
      if (RegEnumKeyExA(k.get(), n, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      subkeys.emplace_back(name, size);
    }
    // Results of the recursive calls are ignored; if any child survives, the final delete fails
    // and the function returns false.
    for (const std::string& sub : subkeys) DeleteRegistryTree(root, key + "\\" + sub, view);
  }
  return DeleteRegistryKey(root, key, view) == ERROR_SUCCESS;
}

}  // namespace vornik
