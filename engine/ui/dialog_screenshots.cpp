// Pictures of the default wizard pages: each text dialog of a folder is compiled, loaded,
// prepared with the variables of a sample product and shown, and its window is saved as a
// bitmap.
//   dialog_screenshots.exe DIALOG_FOLDER OUTPUT_FOLDER
// (run through tools/gui-test.sh, which gives it a display; tools/dialog-screenshots.sh turns
// the bitmaps into PNG files).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/script/components.h"
#include "engine/script/variables.h"
#include "engine/ui/dialog_runtime.h"
#include "engine/ui/wait_step.h"
#include "formats/form_stream.h"
#include "formats/form_text.h"
#include "formats/text.h"
#include "formats/text_lines.h"
#include "tests/support/wizard_user.h"

namespace {

// Handles messages for the given time, so pages can paint and finish any delayed work before they
// are captured.
void Pump(int milliseconds) {
  DWORD end = GetTickCount() + DWORD(milliseconds);
  while (GetTickCount() < end) {
    vornik::PumpMessages();
    Sleep(10);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vornik;
  // Exits with 2 on bad usage, and with 1 when a page is missing or a bitmap cannot be saved.
  if (argc < 3) {
    std::fprintf(stderr, "usage: dialog_screenshots DIALOG_FOLDER OUTPUT_FOLDER\n");
    return 2;
  }
  // The trailing backslash lets page and bitmap names be appended directly.
  std::string source = IncludeTrailingBackslash(argv[1]);
  std::string output = IncludeTrailingBackslash(argv[2]);
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  // A folder per process in the temp folder serves as the support folder given to
  // InitDialogRuntime; the compiled pages go there too.
  std::string folder = std::string(temp) + "zelshots" + std::to_string(GetCurrentProcessId()) + "\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  CreateDirectoryA(output.c_str(), nullptr);

  // a sample product
  DefineVariable("TITLE", "Mirrowen", "sample");
  DefineVariable("TARGETDIR", "C:\\Program Files\\Pellory\\Mirrowen", "sample");
  DefineVariable("STARTMENU", "Mirrowen", "sample");
  DefineVariable("PROGRESSTEXT", "Copying Mirrowen.exe", "sample");
  DefineVariable("PROGRESS", "62", "sample");
  DefineVariable("RUNAPP", "C:\\Program Files\\Pellory\\Mirrowen\\Mirrowen.exe", "sample");
  DefineVariable("VESKLOGO", "TRUE", "sample");
  Components().DefineComponent("Application", true, "The Mirrowen application and its runtime.");
  Components().DefineComponent("Application\\Help", true, "The user guide.");
  Components().DefineComponent("Samples", false, "Sample projects to start from.");
  Components().SetSize("Application", 48234496);
  Components().SetSize("Application\\Help", 2621440);
  Components().SetSize("Samples", 734003);
  std::string licence = "MIRROWEN LICENCE AGREEMENT\r\n\r\n";
  for (int i = 1; i <= 40; ++i)
    licence += std::to_string(i) + ". The terms of this agreement apply to the software and its documentation.\r\n";
  // license.txt goes into the support folder, where the licence page reads it.
  WriteFileBytes(folder + "license.txt", licence);

  // The order matters: keys 0 to 7 follow it, and pages[i] names the bitmap of key i.
  const char* const pages[] = {"Welcome", "Licence",  "Destination", "Components",
                               "Ready",   "Progress", "Finish",      "Maintenance"};
  InitDialogRuntime(folder);
  int key = 0;
  for (const char* page : pages) {
    std::string text, rules;
    if (!ReadFileBytes(source + page + ".zdf", text)) {
      std::fprintf(stderr, "missing %s.zdf\n", page);
      return 1;
    }
    // The rules file may be missing: the result is not checked.
    ReadFileBytes(source + page + ".zelf", rules);
    std::string dfm = folder + page + ".dfm";
    WriteFileBytes(dfm, WriteFormStream(ReadFormText(text)));
    // The rules are written beside the compiled form as its name plus .zelf; LoadDialog is given
    // only the .dfm path.
    WriteFileBytes(dfm + ".zelf", rules);
    LoadDialog(std::to_string(key++), dfm);
  }
  std::string result;
  for (int i = 0; i < key; ++i) {
    // The previous page is detached before the next one is prepared and shown.
    if (i > 0) DetachDialog(std::to_string(i - 1));
    PrepareDialog(std::to_string(i));
    RunDialog(std::to_string(i), result, false);
    // 300 ms of message handling lets the page paint before its window is saved.
    Pump(300);
    if (!vornik::test::SaveWindowBitmap(DialogWindow(std::to_string(i)), output + pages[i] + ".bmp")) return 1;
  }
  FreeDialogRuntime();
  return 0;
}
