// The file-version functions of version.dll. It is no known DLL, so it is bound from the
// system folder at first use rather than imported.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

namespace vornik {

struct VersionCalls {
  decltype(&::GetFileVersionInfoSizeA) getFileVersionInfoSize = nullptr;
  decltype(&::GetFileVersionInfoA) getFileVersionInfo = nullptr;
  decltype(&::VerQueryValueA) verQueryValue = nullptr;
  bool Complete() const { return getFileVersionInfoSize && getFileVersionInfo && verQueryValue; }
  // Bound once; the library stays loaded for the rest of the run.
  static const VersionCalls& Get();
};

// The version resource of a file: its fixed file version (`ok` when the file has one), and
// the language of its first translation.
struct FileVersionInfo {
  bool ok = false;
  std::array<uint32_t, 4> version{};
  uint16_t language = 0;
  bool hasLanguage = false;
};
FileVersionInfo ReadFileVersionInfo(const std::string& path);

}  // namespace vornik
