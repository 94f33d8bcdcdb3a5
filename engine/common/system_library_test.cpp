// Libraries come from the system folder or by full path, never by a search.
#include "engine/common/system_library.h"

#include <gtest/gtest.h>

#include <string>

namespace vornik {
namespace {

// Returns the folder of the module's file with its trailing backslash, so that it compares
// directly with SystemLibraryFolder(). If the name cannot be read, rfind finds nothing and the
// result is empty.
std::string ModuleFolder(HMODULE module) {
  char path[MAX_PATH + 1] = {};
  DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
  std::string s(path, n);
  return s.substr(0, s.rfind('\\') + 1);
}

// Case is ignored because the loader's path and GetSystemDirectory may spell the folder
// differently.
bool SameText(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

TEST(SystemLibrary, ComesFromTheSystemFolderEitherWay) {
  std::string folder = SystemLibraryFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '\\');
  EXPECT_TRUE(LibrarySearchFlagsSupported());  // Wine has SetDefaultDllDirectories
  for (const char* name : {"version.dll", "msi.dll", "dwmapi.dll", "uxtheme.dll", "srclient.dll", "bcrypt.dll"}) {
    HMODULE bySearch = LoadSystemLibrary(name);
    ASSERT_NE(bySearch, nullptr) << name << " " << GetLastError();
    EXPECT_TRUE(SameText(ModuleFolder(bySearch), folder)) << name << ": " << ModuleFolder(bySearch);
    for (bool searchFlags : {true, false}) {
      HMODULE byPath = LoadSystemLibraryByPath(name, searchFlags);
      // Getting the same handle shows that the name load and both path loads resolve to one mapped
      // module. Each load raises its reference count, so every handle is freed once.
      EXPECT_EQ(byPath, bySearch) << name << " " << searchFlags;
      FreeLibrary(byPath);
    }
    FreeLibrary(bySearch);
  }
  auto fn = LibraryFunction<decltype(&::GetFileVersionInfoSizeA)>(LoadSystemLibrary("version.dll"),
                                                                  "GetFileVersionInfoSizeA");
  ASSERT_NE(fn, nullptr);
  DWORD ignored = 0;
  // kernel32.dll has a version resource, so a nonzero size shows that the bound function works.
  EXPECT_GT(fn((folder + "kernel32.dll").c_str(), &ignored), 0u);
  EXPECT_EQ(LibraryFunction<FARPROC>(nullptr, "GetFileVersionInfoSizeA"), nullptr);
}

TEST(SystemLibrary, TakesFileNamesOnly) {
  // IsFileName refuses each of these: an empty name, "." or "..", and any name containing a
  // backslash, slash or colon.
  for (const char* name : {"", ".", "..", "sub\\version.dll", "sub/version.dll", "C:version.dll",
                           "C:\\windows\\system32\\version.dll", "\\\\server\\share\\version.dll"}) {
    SetLastError(0);
    EXPECT_EQ(LoadSystemLibrary(name), nullptr) << name;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << name;
    EXPECT_EQ(LoadSystemLibraryByPath(name, true), nullptr) << name;
    EXPECT_EQ(LoadSystemLibraryByPath(name, false), nullptr) << name;
  }
  EXPECT_EQ(LoadSystemLibrary(nullptr), nullptr);
  SetLastError(0);
  // A valid file name reaches the loader, so the error comes from the loader and is not the
  // refusal's ERROR_INVALID_PARAMETER.
  EXPECT_EQ(LoadSystemLibrary("no-such-library.dll"), nullptr);
  EXPECT_NE(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(SystemLibrary, OwnLibrariesLoadByFullPathOnly) {
  // a relative path, a bare name, a drive's current folder or the current drive's root would
  // all be resolved against something the program does not choose
  for (const char* path : {"version.dll", ".\\version.dll", "system32\\version.dll", "C:version.dll",
                           "\\windows\\system32\\version.dll", ""}) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryFromPath(path), nullptr) << path;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << path;
  }
  // IsFullPath checks only the start of the path, so a ".." inside a full path is passed to the
  // loader, which resolves it.
  for (std::string path :
       {SystemLibraryFolder() + "version.dll", SystemLibraryFolder() + "..\\system32\\version.dll"}) {
    HMODULE module = LoadLibraryFromPath(path);
    EXPECT_NE(module, nullptr) << path << " " << GetLastError();
    if (module) FreeLibrary(module);
  }
  // IsFullPath treats '/' like '\\', so a full path written with forward slashes is accepted.
  std::string forward = SystemLibraryFolder();
  for (char& c : forward)
    if (c == '\\') c = '/';
  HMODULE module = LoadLibraryFromPath(forward + "version.dll");
  EXPECT_NE(module, nullptr) << forward;
  if (module) FreeLibrary(module);
}

}  // namespace
}  // namespace vornik
