// The engine's assembly-cache tool, carried inside zelstub ("MGACY" for .NET 4, "MGAC" for
// .NET 2) and written to the support folder by "Remove Assemblies":
//   mgacy /u NAME[,Version=V,...]   removes the assembly from the global assembly cache
//   mgacy /i PATH                   installs the assembly file into it
// through the framework's assembly-cache interface of its own framework version. Exit code 0
// when done, 1 when the cache refused, 2 for a command line it does not know, 3 when the
// framework version or its interface is missing. It needs no configuration file and no
// resource library.
#include <windows.h>

#include <string>

#include "engine/common/assembly_cache.h"
#include "engine/common/system_library.h"

int main() {
  vornik::RestrictLibrarySearch();
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // the command line after the program's own name: the switch, a blank, the rest as it is
  std::string line = GetCommandLineA();
  size_t at = 0;
  if (!line.empty() && line[0] == '"') {
    at = line.find('"', 1);
    at = at == std::string::npos ? line.size() : at + 1;
  } else {
    at = line.find(' ');
    if (at == std::string::npos) at = line.size();
  }
  while (at < line.size() && line[at] == ' ') ++at;
  const std::string option = line.substr(at, 2), argument = at + 3 <= line.size() ? line.substr(at + 3) : "";
  const bool remove = option == "/u" || option == "/U", install = option == "/i" || option == "/I";
  if ((!remove && !install) || argument.empty()) return 2;
  const std::string root = vornik::FrameworkInstallRoot();
  if (root.empty()) return 3;
  vornik::TAssemblyCacheInfo cache(root + VORNIK_FRAMEWORK_VERSION "\\");
  if (!cache.Available()) return 3;
  const HRESULT result = remove ? cache.Uninstall(argument, "") : cache.Install(argument, false, "");
  return SUCCEEDED(result) ? 0 : 1;
}
