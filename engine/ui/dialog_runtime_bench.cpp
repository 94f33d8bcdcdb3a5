// Benchmark of the dialog runtime on a display: loading 50 dialogs at start-up, then
// preparing and showing one page after another (the page change of a wizard). No reference:
// repeated runs, each figure printed as minimum, median and maximum; and what loading a dialog
// makes (windows, fonts, GDI objects), which does not depend on the machine.
//   gui-test.sh PREFIX dialog_runtime_bench.exe
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/script/engine_state.h"
#include "engine/script/variables.h"
#include "engine/ui/dialog_runtime.h"
#include "engine/ui/generated_pages.h"
#include "engine/ui/wait_step.h"
#include "tests/support/bench_figures.h"

int main() {
  using namespace vornik;
  namespace bench = zel::bench;
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  std::string folder = std::string(temp) + "zelbench" + std::to_string(GetCurrentProcessId()) + "\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  DefineVariable("TITLE", "Acme Tool", "bench");
  DefineVariable("TARGETDIR", "C:\\Program Files\\Acme", "bench");
  const int kDialogs = 50;
  const std::vector<std::string> files = generated_pages::WritePages(folder, kDialogs);

  // loading all dialogs, as at start-up: each run into a runtime of its own
  bool loaded = false;
  DialogWorkCounts before{}, after{};
  std::vector<double> loads = bench::TimeRuns(
      [&] {
        if (loaded) FreeDialogRuntime();
        before = DialogWork();
        return bench::SecondsOf([&] {
          InitDialogRuntime(folder);
          for (int i = 0; i < kDialogs; ++i) LoadDialog(std::to_string(i), files[size_t(i)]);
          loaded = true;
        });
      },
      5);
  after = DialogWork();
  std::printf("loading %d dialogs of 21 controls (goal: at most 0.5 s)\n", kDialogs);
  bench::PrintRuns("all of them", loads);
  std::printf("  made per dialog: %.1f windows, %.2f fonts, %.2f GDI objects, %.1f parses\n",
              double(after.windows - before.windows) / kDialogs, double(after.fonts - before.fonts) / kDialogs,
              double(after.gdiObjects - before.gdiObjects) / kDialogs, double(after.parsed - before.parsed) / kDialogs);

  // the page change: detach the page shown, prepare the next, show it (the old one hidden)
  std::string text;
  PrepareDialog("0");
  RunDialog("0", text, false);
  PumpMessages();
  int page = 0;
  std::vector<double> prepares;
  std::vector<double> changes = bench::TimeRuns(
      [&] {
        ++page;
        const std::string key = std::to_string(page);
        return bench::SecondsOf([&] {
          DetachDialog(std::to_string(page - 1));
          prepares.push_back(bench::SecondsOf([&] { PrepareDialog(key); }));
          RunDialog(key, text, false);
          PumpMessages();
        });
      },
      20);
  prepares.erase(prepares.begin());  // the warm-up's
  std::printf("page change (detach, prepare, show, old page hidden; goal: at most 50 ms on average, 100 ms worst)\n");
  bench::PrintRuns("page change", changes, "ms", 1000);
  bench::PrintRuns("of it preparing the page", prepares, "ms", 1000);
  FreeDialogRuntime();
  for (const std::string& f : files) {
    DeleteFileA(f.c_str());
    DeleteFileA((f + ".zelf").c_str());
  }
  RemoveDirectoryA(folder.c_str());
  return 0;
}
