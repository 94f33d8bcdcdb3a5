// Runs a built setup with its wizard and goes through it to the end as a user would: each
// page is pictured, the licence is scrolled to its end and accepted, the proposed choices are
// kept, the installation runs and the finish page ends it.
//   wizard_driver SETUP_EXE TITLE OUTPUT_FOLDER [ARGUMENTS]
// The pictures are OUTPUT_FOLDER\N-Page.bmp, in the order the pages came. The exit code is the
// setup's, or 90 when a page did not come or could not be passed (the setup is then ended).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "formats/text.h"
#include "tests/support/win_test.h"
#include "tests/support/wizard_user.h"

namespace {

using vornik::test::WizardUser;

class Driver : public WizardUser {
 public:
  explicit Driver(HANDLE process) { process_ = process; }
  // The visible page of the setup other than `last`, with the name of the default page it is.
  HWND NextPage(HWND last, const std::string& title, std::string& name) const {
    const std::pair<std::string, const char*> headings[] = {{"Welcome to the " + title + " Setup Wizard", "Welcome"},
                                                            {"Licence Agreement", "Licence"},
                                                            {"Choose Install Location", "Destination"},
                                                            {"Choose Components", "Components"},
                                                            {"Ready to Install", "Ready"},
                                                            {"Installing", "Progress"},
                                                            {"Completing the " + title + " Setup Wizard", "Finish"}};
    for (int waited = 0; waited < 60000; waited += 20) {
      for (HWND page : vornik::test::WindowsOfProcess(GetProcessId(process_), "TPoolTemplate")) {
        if (page == last || !IsWindowVisible(page)) continue;
        for (const auto& heading : headings)
          if (Child(page, heading.first)) {
            name = heading.second;
            return page;
          }
      }
      if (WaitForSingleObject(process_, 0) != WAIT_TIMEOUT) return nullptr;
      Sleep(20);
    }
    return nullptr;
  }
};

// Lets the page paint itself before it is pictured.
void Settle(HWND page, int milliseconds) {
  RedrawWindow(page, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  Sleep(DWORD(milliseconds));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: wizard_driver SETUP_EXE TITLE OUTPUT_FOLDER [ARGUMENTS]\n");
    return 2;
  }
  std::string title = argv[2], output = vornik::IncludeTrailingBackslash(argv[3]);
  std::string command = std::string("\"") + argv[1] + "\"";
  for (int i = 4; i < argc; ++i) command += std::string(" \"") + argv[i] + "\"";
  CreateDirectoryA(output.c_str(), nullptr);
  HANDLE process = vornik::test::StartProgram(command);
  if (!process) {
    std::fprintf(stderr, "wizard_driver: %s does not start\n", argv[1]);
    return 90;
  }
  Driver user(process);
  HWND page = nullptr;
  std::string name;
  int count = 0;
  bool failed = false;
  while ((page = user.NextPage(page, title, name)) != nullptr) {
    std::string picture = output + std::to_string(++count) + "-" + name + ".bmp";
    std::printf("   page %d: %s\n", count, name.c_str());
    std::fflush(stdout);
    if (name == "Progress") {
      // the installation goes on by itself: pictured while it runs
      vornik::test::SaveWindowBitmap(page, picture);
      WizardUser::WaitGone(page);
      continue;
    }
    if (name == "Licence") WizardUser::ReadAndAccept(page);
    Settle(page, 400);
    vornik::test::SaveWindowBitmap(page, picture);
    const char* button = name == "Ready" ? "&Install" : name == "Finish" ? "&Finish" : "&Next >";
    if (!WizardUser::Next(page, button)) {
      std::fprintf(stderr, "wizard_driver: no %s button on the %s page\n", button, name.c_str());
      failed = true;
      break;
    }
  }
  DWORD code = 90;
  if (failed || WaitForSingleObject(process, 60000) != WAIT_OBJECT_0)
    TerminateProcess(process, 90);
  else
    GetExitCodeProcess(process, &code);
  CloseHandle(process);
  if (count == 0) code = 90;
  // whole: a Unix parent of Wine sees only the low 8 bits of this program's own exit code
  std::printf("exit code: %lu\n", static_cast<unsigned long>(code));
  return code == 0 ? 0 : 1;
}
