// "Read Registry", "Check Registry", "Delete Registry", "Get INI File Settings" and "Get
// Environment". The registry statements open keys in the view of the bitness mode; all of
// them run with file-system redirection off.
#include <windows.h>

#include <vector>

#include "engine/common/bitness.h"
#include "engine/common/handles.h"
#include "engine/common/os_version.h"
#include "engine/common/registry.h"
#include "engine/script/compiled_script.h"
#include "engine/script/script_error.h"
#include "engine/script/statement_text.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"
#include "engine/statements/file_statements.h"

namespace vornik {

namespace {

// The root numbers of the immediate registry statements; null outside 0 to 4.
HKEY RootOfNumber(int32_t n) {
  static const HKEY roots[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS,
                               HKEY_CURRENT_CONFIG};
  return n >= 0 && n < 5 ? roots[n] : nullptr;
}

// A value's type and data; false on a read error.
bool QueryValue(HKEY key, const std::string& name, DWORD& type, std::vector<BYTE>& data, LONG& error) {
  DWORD size = 0;
  error = RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size);
  for (int attempt = 0; error == ERROR_SUCCESS || error == ERROR_MORE_DATA; ++attempt) {
    data.assign(size_t(size) + 2, 0);  // room for missing terminators
    DWORD got = size;
    error = RegQueryValueExA(key, name.c_str(), nullptr, &type, data.data(), &got);
    if (error == ERROR_SUCCESS) {
      data.resize(got);
      return true;
    }
    if (error != ERROR_MORE_DATA || attempt == 8) break;  // the value keeps growing: give up
    size = got;
  }
  return false;
}

std::string Hex(const std::vector<BYTE>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (BYTE b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Step 2 and 3 of "Read Registry" and "Check Registry": the data or a marker.
std::string ReadValue(HKEY root, const std::string& keyPath, const std::string& name) {
  UniqueKey key;
  if (RegOpenKeyExA(root, keyPath.c_str(), 0, KEY_READ | RegistryView(), key.put()) != ERROR_SUCCESS) return "NO$KEY";
  DWORD type = 0;
  std::vector<BYTE> data;
  LONG error = 0;
  if (!QueryValue(key.get(), name, type, data, error)) return error == ERROR_FILE_NOT_FOUND ? "NO$VALUE" : "READ$ERROR";
  const char* text = reinterpret_cast<const char*>(data.data());
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      return std::string(text, strnlen(text, data.size()));
    case REG_DWORD: {
      if (data.size() < 4) return "READ$ERROR";
      int32_t v =
          int32_t(uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24);
      return std::to_string(v);
    }
    case REG_BINARY:
      return Hex(data);
    case REG_MULTI_SZ: {
      std::string out;
      size_t p = 0;
      for (bool firstText = true; p < data.size(); firstText = false) {
        const size_t n = strnlen(text + p, data.size() - p);
        if (n == 0) break;  // the texts end at the first empty one
        if (!firstText) out += "$NEWLINE$";
        out.append(text + p, n);
        p += n + 1;
      }
      return out;
    }
    default:
      return "UNKNOWN$TYPE";
  }
}

void ReadOrCheckRegistry(const CompiledScript& s, int32_t i, bool read) {
  const std::string origin = ActionOrigin(s, i), name = RawParameter(s, i, 1);
  DefineFirst(name, origin);
  const int32_t number = IntegerOrError(RawParameter(s, i, 2));
  const HKEY root = RootOfNumber(number);
  if (!root) throw ScriptError("'" + std::to_string(number) + "' is not a valid root key number");
  std::string result;
  {
    SystemViewScope view;
    result = ReadValue(root, ExpandPathText(RawParameter(s, i, 3)), ExpandPathText(RawParameter(s, i, 4)));
  }
  if (read && (result == "READ$ERROR" || result == "NO$KEY" || result == "NO$VALUE" || result == "UNKNOWN$TYPE" ||
               result == "BINARY$VALUE"))
    result.clear();
  AssignVariable(name, result, origin);
}

void ReadRegistry(const CompiledScript& s, int32_t i) { ReadOrCheckRegistry(s, i, true); }
void CheckRegistry(const CompiledScript& s, int32_t i) { ReadOrCheckRegistry(s, i, false); }

void DeleteRegistry(const CompiledScript& s, int32_t i) {
  auto number = ParseInt32(RawParameter(s, i, 1));
  const HKEY root = number ? RootOfNumber(*number) : nullptr;
  if (!root) return;  // every error is ignored: the statement does nothing
  SystemViewScope view;
  const std::string keyPath = ExpandPathText(RawParameter(s, i, 2)), name = ExpandPathText(RawParameter(s, i, 3));
  if (!BoolParameter(s, i, 4)) {
    DeleteRegistryValue(root, keyPath, name, RegistryView());
    return;
  }
  if (IsWindows64() && Is64BitMode()) {
    // the 64-bit view: only a key without subkeys goes
    const size_t slash = keyPath.rfind('\\');
    if (slash == std::string::npos) return;
    UniqueKey parent;
    if (RegOpenKeyExA(root, keyPath.substr(0, slash).c_str(), 0, KEY_WRITE | RegistryView(), parent.put()) !=
        ERROR_SUCCESS)
      return;
    DeleteRegistryKey(parent.get(), keyPath.substr(slash + 1), RegistryView());
    return;
  }
  if (!keyPath.empty()) DeleteRegistryTree(root, keyPath, RegistryView());
}

void GetIniFileSettings(const CompiledScript& s, int32_t i) {
  FsRedirectionOff redirection;
  const std::string origin = ActionOrigin(s, i), name = RawParameter(s, i, 1);
  const std::string section = ExpandPathText(RawParameter(s, i, 3)), key = ExpandPathText(RawParameter(s, i, 4));
  std::string result;
  if (!section.empty() && !key.empty()) {
    std::vector<char> buffer(26000, '\0');
    const DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buffer.data(), DWORD(buffer.size()),
                                             ExpandPathText(RawParameter(s, i, 2)).c_str());
    result.assign(buffer.data(), std::min<size_t>(n, buffer.size() - 1));
  }
  AssignVariable(name, result, origin);
}

// The process's environment block, one NAME=VALUE entry per line (the drive-current-folder
// entries "=C:=C:\..." included, as the block holds them).
std::string WholeEnvironment() {
  std::string out;
  char* block = GetEnvironmentStringsA();
  if (!block) return out;
  for (const char* p = block; *p; p += strlen(p) + 1) {
    if (!out.empty()) out += "$NEWLINE$";
    out += p;
  }
  FreeEnvironmentStringsA(block);
  return out;
}

void GetEnvironment(const CompiledScript& s, int32_t i) {
  FsRedirectionOff redirection;
  const std::string variable = ExpandedParameter(s, i, 1);
  std::string result;
  if (variable.empty()) {
    result = WholeEnvironment();
  } else {
    const std::string reference = "%" + variable + "%";
    std::vector<char> buffer(266240, '\0');
    const DWORD n = ExpandEnvironmentStringsA(reference.c_str(), buffer.data(), DWORD(buffer.size()));
    // a failure (or a value beyond the buffer) leaves the reference as it was written
    result = n == 0 || n > buffer.size() ? reference : std::string(buffer.data());
  }
  DefineResult(PlainOrWrappedName(RawParameter(s, i, 2)), result, ActionOrigin(s, i));
}

}  // namespace

void RegisterRegistryStatements() {
  RegisterReadingStatement("Read Registry", ReadRegistry);
  RegisterReadingStatement("Check Registry", CheckRegistry);
  RegisterStatement("Delete Registry", DeleteRegistry);
  RegisterReadingStatement("Get INI File Settings", GetIniFileSettings);
  RegisterReadingStatement("Get Environment", GetEnvironment);
}

}  // namespace vornik
