// zelstub: the setup engine. It carries its compiled setup appended to its own executable.
#include <windows.h>

#include "engine/bootstrap/startup.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return vornik::RunEngine(); }
