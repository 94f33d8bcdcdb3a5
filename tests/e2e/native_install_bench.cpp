// Benchmark (not a test): a silent install of many files from the data folder and its
// uninstall, against copying and deleting the same tree with xcopy and rmdir in the same
// Wine prefix, and the engine's peak memory for two file counts.
//   native_install_bench [files] [bytes per file]   (default 2000 files of 50 KB, then 20000 of 5 KB)
#include <windows.h>
// after windows.h
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "tests/support/native_setup.h"

using namespace vornik;

namespace {

const char kScript[] =
    "Set Variable: MODE install\n"
    "Set Variable: APP $TEMPDIR$app\n"
    "If: MODE equals uninstall\n"
    "  Apply Changes: \"\" RESULT FALSE TRUE\n"
    "Else\n"
    "  Install Files: app to $APP$ recursive\n"
    "  Apply Changes: \"\" RESULT TRUE FALSE\n"
    "End\n"
    "Terminate with Exit Code: 100\n";

struct Timed {
  double seconds;
  size_t peak;
  DWORD exitCode;
};

Timed RunTimed(const std::string& commandLine, const test::RunOptions& options = {}) {
  LARGE_INTEGER f, a, b;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&a);
  HANDLE p = test::StartProgram(commandLine, options);
  Timed t{0, 0, DWORD(-1)};
  if (!p) return t;
  // sampled while it runs: the counters of an ended process read as zero under Wine
  do {
    PROCESS_MEMORY_COUNTERS m{};
    m.cb = sizeof m;
    if (GetProcessMemoryInfo(p, &m, sizeof m) && m.PeakWorkingSetSize > t.peak) t.peak = m.PeakWorkingSetSize;
  } while (WaitForSingleObject(p, 20) == WAIT_TIMEOUT);
  QueryPerformanceCounter(&b);
  GetExitCodeProcess(p, &t.exitCode);
  CloseHandle(p);
  t.seconds = double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
  return t;
}

void Bench(int files, size_t size) {
  std::vector<test::SourceFile> data;
  std::string content(size, 'v');
  for (int i = 0; i < files; ++i)
    data.push_back({"app\\d" + std::to_string(i % 40) + "\\f" + std::to_string(i) + ".bin", content});
  auto setup = test::NativeSetup("native-bench", kScript, data);
  const std::string temp = setup->Temp();
  test::RunOptions o;
  o.env = {{"TMP", temp}, {"TEMP", temp}};
  Timed copy = RunTimed("cmd.exe /c xcopy /e /i /q \"" + setup->Folder() + "data\" \"" + temp + "xcopy\"");
  Timed remove = RunTimed("cmd.exe /c rmdir /s /q \"" + temp + "xcopy\"");
  const std::string exe = "\"" + setup->Exe() + "\" /s \"OVERRIDECACHE=" + temp + "cache\"";
  Timed install = RunTimed(exe, o);
  Timed uninstall = RunTimed(exe + " MODE=uninstall", o);
  printf("%d files of %zu bytes (%.1f MB)\n", files, size, double(files) * double(size) / 1e6);
  printf("  xcopy /e /i   %7.2f s      install   %7.2f s  ratio %.2f  (exit %lu, peak %.1f MB)\n", copy.seconds,
         install.seconds, install.seconds / copy.seconds, install.exitCode, double(install.peak) / 1e6);
  printf("  rmdir /s /q   %7.2f s      uninstall %7.2f s  ratio %.2f  (exit %lu, peak %.1f MB)\n", remove.seconds,
         uninstall.seconds, uninstall.seconds / remove.seconds, uninstall.exitCode, double(uninstall.peak) / 1e6);
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc > 2) {
    Bench(atoi(argv[1]), size_t(atoll(argv[2])));
    return 0;
  }
  Bench(2000, 50 * 1024);
  Bench(20000, 5 * 1024);
  return 0;
} catch (const std::exception& e) {
  printf("failed: %s\n", e.what());
  return 1;
}
