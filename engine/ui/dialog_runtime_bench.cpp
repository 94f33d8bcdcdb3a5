// Benchmark of the dialog runtime on a display: loading 50 dialogs at start-up, then
// preparing and showing one page after another (the page change of a wizard).
//   gui-test.sh PREFIX dialog_runtime_bench.exe [dialog folder with the default wizard]
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/script/engine_state.h"
#include "engine/script/variables.h"
#include "engine/ui/dialog_runtime.h"
#include "engine/ui/wait_step.h"
#include "formats/form_stream.h"
#include "formats/form_text.h"
#include "formats/text_lines.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

// A page of a typical size: a banner, texts, an edit, options and the wizard's buttons.
std::string BenchPage(int n) {
  std::string form = "object Page" + std::to_string(n) +
                     ": TPoolTemplate\n  Caption = 'Page $TITLE$'\n  ClientWidth = 500\n  ClientHeight = 360\n"
                     "  object Banner: TPanel\n    Left = 0\n    Top = 0\n    Width = 500\n    Height = 60\n"
                     "    Color = clWhite\n"
                     "    object Title: TLabel\n      Left = 16\n      Top = 12\n      Caption = 'Step " +
                     std::to_string(n) + " of $TITLE$'\n      Font.Style = [fsBold]\n    end\n  end\n";
  for (int i = 0; i < 8; ++i) {
    std::string y = std::to_string(70 + i * 26);
    form += "  object Label" + std::to_string(i) + ": TLabel\n    Left = 16\n    Top = " + y +
            "\n    Caption = 'Option $TARGETDIR$ " + std::to_string(i) + "'\n  end\n";
    form += "  object CheckBox" + std::to_string(i) + ": TRzCheckBox\n    Left = 260\n    Top = " + y +
            "\n    Width = 200\n    Height = 17\n    Caption = 'Choice'\n    Hint = 'OPTION" + std::to_string(i) +
            "'\n  end\n";
  }
  form +=
      "  object Edit1: TEdit\n    Left = 16\n    Top = 290\n    Width = 460\n    Height = 21\n    Tag = 2\n  end\n"
      "  object Next: TButton\n    Left = 320\n    Top = 325\n    Width = 75\n    Height = 25\n    Caption = '&Next "
      ">'\n"
      "    Tag = 1\n  end\n  object Cancel: TButton\n    Left = 405\n    Top = 325\n    Width = 75\n"
      "    Height = 25\n    Caption = 'Cancel'\n    Tag = 3\n  end\nend\n";
  return form;
}

}  // namespace

int main() {
  using namespace vornik;
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  std::string folder = std::string(temp) + "zelbench" + std::to_string(GetCurrentProcessId()) + "\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  DefineVariable("TITLE", "Acme Tool", "bench");
  DefineVariable("TARGETDIR", "C:\\Program Files\\Acme", "bench");
  const int kDialogs = 50;
  std::vector<std::string> files;
  for (int i = 0; i < kDialogs; ++i) {
    files.push_back(folder + "Page" + std::to_string(i) + ".dfm");
    WriteFileBytes(files.back(), WriteFormStream(ReadFormText(BenchPage(i))));
    WriteFileBytes(files.back() + ".zelf", "IF (CheckBox1.Checked = True)  THEN  Next.Enabled := True;\n");
  }

  Clock::time_point start = Clock::now();
  InitDialogRuntime(folder);
  for (int i = 0; i < kDialogs; ++i) LoadDialog(std::to_string(i), files[size_t(i)]);
  std::printf("load %d dialogs: %.1f ms\n", kDialogs, Ms(start));

  std::string text;
  start = Clock::now();
  PrepareDialog("0");
  double prepare = Ms(start);
  RunDialog("0", text, false);
  PumpMessages();
  std::printf("first page: prepare %.1f ms, prepare and show %.1f ms\n", prepare, Ms(start));
  double total = 0, worst = 0;
  const int kChanges = 20;
  for (int i = 1; i <= kChanges; ++i) {
    start = Clock::now();
    DetachDialog(std::to_string(i - 1));
    PrepareDialog(std::to_string(i));
    RunDialog(std::to_string(i), text, false);
    PumpMessages();
    double ms = Ms(start);
    total += ms;
    worst = std::max(worst, ms);
  }
  std::printf("page change (detach, prepare, show, old page hidden): mean %.1f ms, worst %.1f ms over %d\n",
              total / kChanges, worst, kChanges);
  FreeDialogRuntime();
  for (const std::string& f : files) {
    DeleteFileA(f.c_str());
    DeleteFileA((f + ".zelf").c_str());
  }
  RemoveDirectoryA(folder.c_str());
  return 0;
}
