// The state of a Wine prefix as zelcheck compares it: every file and folder of drive C (size,
// modification time and, for files up to kHashedSize, a hash of the contents) and every
// registry key and value of the prefix's registry files. Read from Linux in one pass, while no
// Wine server runs (it writes the registry files when it ends).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "checker/registry_file.h"

namespace vornik::check {

// Files up to this size have their contents hashed; larger ones compare by size and time.
inline constexpr uint64_t kHashedSize = 1 << 20;

struct FileState {
  bool folder = false;
  bool link = false;  // a symbolic link (not followed); `hash` is its target's
  uint64_t size = 0;
  int64_t modified = 0;  // nanoseconds since 1970
  bool hashed = false;
  uint64_t hash = 0;
};

struct KeyState {
  std::string path;                             // as the registry spells it: "HKLM\Software\Pellory"
  std::map<std::string, RegistryValue> values;  // by the value's name in lower case
};

struct Snapshot {
  // By Windows path, "C:\Program Files\Mirrowen\readme.txt" (folders too, without a trailing
  // backslash); drive C is a Linux folder, so letter case counts.
  std::map<std::string, FileState> files;
  // By the key's path in lower case (the registry ignores letter case).
  std::map<std::string, KeyState> keys;
  size_t valueCount = 0;
};

// Wine's registry files and the roots their keys are under.
struct RegistryFileRoot {
  const char* file;
  const char* root;
};
inline constexpr RegistryFileRoot kRegistryFiles[] = {
    {"system.reg", "HKLM"}, {"user.reg", "HKCU"}, {"userdef.reg", "HKU\\.Default"}};

// The prefix's snapshot. Throws std::runtime_error when drive C or a registry file cannot be read.
Snapshot TakeSnapshot(const std::string& prefix);

// The text in lower case (ASCII letters only, as the registry compares them here).
std::string Lower(std::string text);

}  // namespace vornik::check
