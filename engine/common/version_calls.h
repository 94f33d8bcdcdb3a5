// The file-version functions of version.dll. It is no known DLL, so it is bound from the
// system folder at first use rather than imported.
#pragma once

#include <windows.h>

namespace vornik {

struct VersionCalls {
  decltype(&::GetFileVersionInfoSizeA) getFileVersionInfoSize = nullptr;
  decltype(&::GetFileVersionInfoA) getFileVersionInfo = nullptr;
  decltype(&::VerQueryValueA) verQueryValue = nullptr;
  bool Complete() const { return getFileVersionInfoSize && getFileVersionInfo && verQueryValue; }
  // Bound once; the library stays loaded for the rest of the run.
  static const VersionCalls& Get();
};

}  // namespace vornik
