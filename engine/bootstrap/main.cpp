// zelstub: the setup engine. It carries its compiled setup appended to its own executable.
#include <windows.h>

#include "engine/bootstrap/startup.h"
#include "engine/common/system_library.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  vornik::RestrictLibrarySearch();  // before anything could load a library by name
  return vornik::RunEngine();
}
