// zelcheck's hands inside Wine: runs a setup and reports its exit code whole, or walks its
// wizard page by page with a picture of each.
//   zelcheck-driver run PROGRAM [ARGUMENTS]
//   zelcheck-driver wizard SETUP OUTPUT_FOLDER [--steps FILE] [ARGUMENTS]
// The last line written is "exit code: N", the program's code whole. The driver's own exit
// code is 0 when that code was 0, 1 otherwise, 2 on a wrong command line, 90 when the program
// did not start (or, for the wizard, a page could not be passed).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "checker/driver/run_program.h"
#include "checker/driver/wizard_walk.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: zelcheck-driver run PROGRAM [ARGUMENTS]\n"
               "       zelcheck-driver wizard SETUP OUTPUT_FOLDER [--steps FILE] [ARGUMENTS]\n");
  return 2;
}

int Run(const std::vector<std::string>& arguments) {
  HANDLE process = vornik::check::StartProgram(vornik::check::CommandLine(arguments));
  if (!process) {
    std::fprintf(stderr, "zelcheck-driver: %s does not start (error %lu)\n", arguments[0].c_str(),
                 static_cast<unsigned long>(GetLastError()));
    return 90;
  }
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  std::fflush(stdout);
  std::printf("exit code: %lu\n", static_cast<unsigned long>(code));
  return code == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "run") return Run(std::vector<std::string>(args.begin() + 1, args.end()));
  if (args.size() >= 3 && args[0] == "wizard") {
    vornik::check::WizardWalk walk;
    walk.setup = args[1];
    walk.output = args[2];
    size_t i = 3;
    if (i + 1 < args.size() && args[i] == "--steps") {
      walk.stepsFile = args[i + 1];
      i += 2;
    }
    walk.arguments.assign(args.begin() + long(i), args.end());
    return vornik::check::WalkWizard(walk);
  }
  return Usage();
}
