// The control of the planted-library test: loads each library named on the command line by
// bare name, as the engine must not, so that the test sees that a planted copy would win.
#include <windows.h>

int main(int argc, char** argv) {
  int missing = 0;
  for (int i = 1; i < argc; ++i)
    if (!LoadLibraryA(argv[i])) ++missing;
  return missing;
}
