// Registry access of the engine. The engine is a 32-bit program: on 64-bit Windows its view
// of HKEY_LOCAL_MACHINE\SOFTWARE is the 32-bit one, unless a statement switches to 64-bit
// mode. The x86_64 build asks for the same views by explicit flags, so it reads and writes
// the keys the 32-bit engine would.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace vornik {

// The view flag for registry calls: RegistryView() of bitness.h, which holds the state
// (0 on 32-bit Windows). SelectRegistryView/ResetRegistryView (bitness.h) follow the mode.
REGSAM RegistryViewFlags();
// Selects the 64-bit view (true) or the engine's own 32-bit view (false) directly.
void SetRegistryView64(bool view64);
bool RegistryView64();
// The flag of the 64-bit view on 64-bit Windows, whatever the mode (0 on 32-bit Windows).
REGSAM Registry64Flags();

// A string value (REG_SZ or REG_EXPAND_SZ, unexpanded); empty optional when the key or
// value is missing or of another type. `value` empty reads the default value.
std::optional<std::string> ReadRegistryString(HKEY root, const std::string& key, const std::string& value,
                                              REGSAM view);
// A REG_DWORD value; empty optional when the key or value is missing or of another type.
std::optional<DWORD> ReadRegistryDword(HKEY root, const std::string& key, const std::string& value, REGSAM view);
bool DeleteRegistryValue(HKEY root, const std::string& key, const std::string& value, REGSAM view);
// Deletes a key without subkeys in the current view (RegDeleteKeyEx where the system has it);
// the system's error code.
DWORD DeleteRegistryKey(HKEY root, const std::string& key);

}  // namespace vornik
