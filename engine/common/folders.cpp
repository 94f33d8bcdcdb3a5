/*
 * Resolves shell special folders through SHGetFolderPathA into paths ending in a backslash,
 * returning empty when the call fails or yields nothing; 64-bit builds use the x86 program files
 * folder.
 */
#include "engine/common/folders.h"

#include <windows.h>
#include <shlobj.h>

#include "formats/text.h"

namespace vornik {

std::string ShellFolder(int csidl) {
  char path[MAX_PATH + 1] = {};
  if (FAILED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)) || !path[0]) return std::string();
  return IncludeTrailingBackslash(path);
}

std::string ProgramFilesFolder() {
#ifdef _WIN64
  return ShellFolder(CSIDL_PROGRAM_FILESX86);
#else
  return ShellFolder(CSIDL_PROGRAM_FILES);
#endif
}

}  // namespace vornik
