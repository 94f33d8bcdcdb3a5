// Loading libraries without searching the program's folder. A setup runs from wherever it
// was downloaded to, often elevated, so a DLL that someone dropped beside it must never be
// the one that loads. Programs call RestrictLibrarySearch() first; system libraries that are
// not imported (only the known DLLs are) come from LoadSystemLibrary(), our own libraries
// from LoadLibraryFromPath(). Nothing else in the product calls LoadLibrary.
#pragma once

#include <windows.h>

#include <string>

namespace vornik {

// The first thing a program does: libraries named without a path come from the system
// folder only (SetDefaultDllDirectories, bound from kernel32: systems before Windows 8 lack
// it unless updated). Without it, the current folder at least leaves the search.
void RestrictLibrarySearch();

// A library of the system, by file name ("msi.dll", never a path), from the system folder:
// LoadLibraryEx with LOAD_LIBRARY_SEARCH_SYSTEM32 where the system has the flag, its full
// path in the system folder where not. A 32-bit process on 64-bit Windows always names the
// WOW64 system folder, so that a load succeeds while the thread has file-system redirection
// turned off. NULL with the last error set when the library cannot be loaded; a name with a
// path in it is refused (ERROR_INVALID_PARAMETER).
HMODULE LoadSystemLibrary(const char* name);

// A library of our own by its full path ("C:\...\zel.lib"), where the engine put it or found
// it; its own imports come from the system folder. A relative path or a bare name is refused
// (ERROR_INVALID_PARAMETER): it would be searched for.
HMODULE LoadLibraryFromPath(const std::string& path);

// A plug-in library of the setup by its full path: its own imports come from its own folder
// and from the system folder, nothing else (LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR |
// LOAD_LIBRARY_SEARCH_SYSTEM32; the altered search order where the system lacks the flags),
// without error boxes of the system.
// A relative path or a bare name is refused.
HMODULE LoadPluginLibrary(const std::string& path);
// A library that the setup registers (a COM server), by full path: the libraries beside it
// are found (its own folder, then the system's default folders), without error boxes of
// the system. A relative path or a bare name is refused.
HMODULE LoadServerLibrary(const std::string& path);

// A library's resources only ("shell32.dll.mui"), by full path: mapped as data, no code of
// it runs. A relative path or a bare name is refused.
HMODULE LoadResourceLibrary(const std::string& path);

// A function of a loaded library, as its type; NULL when the library or the function is missing.
template <typename F>
F LibraryFunction(HMODULE module, const char* name) {
  return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// The parts, for tests: whether LoadLibraryEx knows the LOAD_LIBRARY_SEARCH flags, the
// folder system libraries come from (trailing backslash), and the load by full path (with
// the flags, or with the altered search order of systems that lack them).
bool LibrarySearchFlagsSupported();
std::string SystemLibraryFolder();
HMODULE LoadSystemLibraryByPath(const char* name, bool searchFlags);

}  // namespace vornik
