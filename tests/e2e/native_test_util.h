// Helpers of the native installation's whole-system tests.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "formats/comma_text.h"
#include "formats/text_lines.h"
#include "tests/support/native_setup.h"

namespace vornik::native_test {

using test::NativeSetup;
using test::RunNative;
using test::SourceFile;

// Helpers for the native installation's whole-system tests: they clear a product's registration
// from both hives, read and write registry values in the 32-bit view, read files, join text lists,
// and find and remove one rename that is pending for the next restart. The read helpers return
// marker texts such as "<missing>", "<no key>" and "<no value>" in place of failing, so a test
// compares one string whatever went wrong.
inline const char kTestKey[] = "Software\\VornikTest";
inline const char kRevision[] = "{5A5A5A5A-1111-4000-8000-000000000002}";
inline const char kProduct[] = "{5A5A5A5A-1111-4000-8000-000000000001}";

inline const std::string kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
inline const std::string kIdent = "SOFTWARE\\Taldmoor\\Vornik\\Ident.Cache\\";

// A product's registration in both hives: its uninstall entries (under its title and its
// product code) and its engine-cache entry. Nothing without a title.
inline void ForgetRegistration(const std::string& title, const std::string& product) {
  // An empty title returns before any deletion, so the product-code keys stay too.
  if (title.empty()) return;
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    test::DeleteKeyTree(root, kUninstall + title, KEY_WOW64_32KEY);
    test::DeleteKeyTree(root, kUninstall + product, KEY_WOW64_32KEY);
    test::DeleteKeyTree(root, kIdent + product, KEY_WOW64_32KEY);
  }
}

inline bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

inline std::string Read(const std::string& path) {
  std::string s;
  return ReadFileBytes(path, s) ? s : "<missing>";
}

inline std::string RegString(HKEY root, const std::string& key, const std::string& name) {
  HKEY k;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &k) != ERROR_SUCCESS) return "<no key>";
  char buf[4096] = {};
  // One byte less than the buffer keeps a terminating NUL for string values stored without one. A
  // value over 4095 bytes fails the query and reads as "<no value>".
  DWORD size = sizeof buf - 1, type = 0;
  LONG e = RegQueryValueExA(k, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(k);
  if (e != ERROR_SUCCESS) return "<no value>";
  if (type == REG_DWORD) return "dword:" + std::to_string(*reinterpret_cast<DWORD*>(buf));
  if (type == REG_MULTI_SZ || type == REG_BINARY) {
    std::string out;
    // NULs become '|': a REG_MULTI_SZ of "a\0b\0\0" (size 5) reads as "7:a|b||".
    for (DWORD i = 0; i < size; ++i) out += buf[i] ? buf[i] : '|';
    return std::to_string(type) + ":" + out;
  }
  return std::string(buf);
}

inline void SetRegString(HKEY root, const std::string& key, const std::string& name, const std::string& value) {
  HKEY k;
  ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  // The size counts the terminating NUL.
  RegSetValueExA(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
  RegCloseKey(k);
}

inline std::string Lines(const TextList& lines) {
  std::string s;
  // Every line ends with CRLF, the last one too.
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

inline std::string Comma(const TextList& items) { return ToCommaText(items, CommaRules::Records); }

// Finds the pair (from, to) in the pending renames of the next restart and removes it.
inline bool TakePendingRename(const std::string& from, const std::string& to) {
  const char key[] = "System\\CurrentControlSet\\Control\\Session Manager";
  HKEY k;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ | KEY_WRITE, &k) != ERROR_SUCCESS) return false;
  // A value over 1 MiB fails the query: nothing is rewritten and the result is false.
  std::vector<char> data(1 << 20);
  DWORD size = DWORD(data.size()), type = 0;
  bool found = false;
  if (RegQueryValueExA(k, "PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
      ERROR_SUCCESS) {
    TextList items;
    for (size_t p = 0; p < size && data[p];) {
      std::string item(&data[p]);
      items.push_back(item);
      p += item.size() + 1;
      // Items come in pairs (source, target). A deletion's empty target is a lone NUL right after
      // its source, and that is only recognised while the count is odd.
      if (p < size && !data[p] && items.size() % 2 == 1) {  // an empty target: a deletion
        items.push_back("");
        ++p;
      }
    }
    std::string block;
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
      // A target matches with or without the leading "!". An empty 'to' matches only a deletion.
      bool ours =
          EqualsNoCase(items[i], "\\??\\" + from) &&
          (to.empty() ? items[i + 1].empty()
                      : EqualsNoCase(items[i + 1], "!\\??\\" + to) || EqualsNoCase(items[i + 1], "\\??\\" + to));
      if (ours) {
        found = true;
        continue;
      }
      // Pairs that don't match are written back in their order.
      block += items[i] + '\0' + items[i + 1] + '\0';
    }
    // The extra NUL ends the multi-string. The value is rewritten even when no pair matched.
    block += '\0';
    RegSetValueExA(k, "PendingFileRenameOperations", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(block.data()),
                   DWORD(block.size()));
  }
  RegCloseKey(k);
  return found;
}

}  // namespace vornik::native_test
