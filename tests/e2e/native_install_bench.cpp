// Benchmark (not a test): a silent install of many files from the data folder and its
// uninstall, against copying and deleting the same tree with xcopy and rmdir in the same
// Wine prefix; the same install by an engine without its integrity checks (the checksums of
// the payload, the support archive, zel.lib and every data file); and the engine's peak
// memory.
//   native_install_bench [files] [bytes per file] [pairs]
//     (default: 2000 files of 50 KB in 7 pairs, then 20000 of 5 KB in 5)
//
// The engine without the checks is the engine's own code linked with one definition replaced
// (tests/e2e/unchecked_engine.cpp): it installs exactly as the engine does, and reads no
// checksum. Each comparison times interleaved pairs after a warm-up pair (the engine's install
// and uninstall, then xcopy and rmdir, the order alternating; then the engine against the
// engine without the checks), a moment's pause before each run, so that the load of a shared
// machine falls on both sides alike; each figure is the minimum, median and maximum of its
// pairs, and the ratios are those of the runs of one pair.
#include <windows.h>
// after windows.h
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <vector>

#include "builder/append.h"
#include "formats/pe_image.h"
#include "formats/sevenzip/crc32.h"
#include "formats/text_lines.h"
#include "tests/support/bench_figures.h"
#include "tests/support/native_setup.h"

using namespace vornik;
namespace bench = zel::bench;

namespace {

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

double Seconds(const std::function<void()>& work) {
  LARGE_INTEGER f, a, b;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&a);
  work();
  QueryPerformanceCounter(&b);
  return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

// The checks' own work, in this process and free of the noise of whole runs: the CRC-32 of the
// data files' bytes (the copy computes it on the bytes it reads anyway), and the start-up's
// reads and CRC-32 of the payload, the support archive and zel.lib. The best of five.
double CheckWork(const test::TestSetup& setup, const std::vector<test::SourceFile>& data) {
  double best = 1e9;
  for (int pass = 0; pass < 5; ++pass) {
    uint32_t sink = 0;
    double t = Seconds([&] {
      for (const auto& file : data) sink ^= sevenzip::Crc32(file.second.data(), file.second.size());
      for (const std::string& name : {setup.Exe(), setup.Folder() + "setup.res", setup.Folder() + "zel.lib"}) {
        std::string bytes;
        if (ReadFileBytes(name, bytes)) sink ^= sevenzip::Crc32(bytes.data(), bytes.size());
      }
    });
    if (sink == 0x12345678) printf(" ");  // keeps the work from being optimised away
    best = std::min(best, t);
  }
  return best;
}

// The setup's program with its payload on another engine, beside it under another name (its
// support archive follows the name).
void AddProgram(const test::TestSetup& setup, const std::string& engineFile, const std::string& name) {
  std::string exe, engine, res;
  if (!ReadFileBytes(setup.Exe(), exe) || !ReadFileBytes(test::BuildFile(engineFile), engine) ||
      !ReadFileBytes(setup.Folder() + "setup.res", res))
    throw std::runtime_error("cannot read the setup or " + engineFile);
  const size_t start = size_t(PeImageEnd(exe).value_or(0));
  if (!WriteFileBytes(setup.Folder() + name + ".exe", AppendPayload(engine, exe.substr(start))) ||
      !WriteFileBytes(setup.Folder() + name + ".res", res))
    throw std::runtime_error("cannot write " + name);
}

// The pairs of one side's kept runs: the first run of each side is the warm-up pair's.
bench::Pairs KeptPairs(std::vector<double> ours, std::vector<double> reference) {
  bench::Pairs p;
  for (size_t i = 1; i < ours.size() && i < reference.size(); ++i) {
    p.ours.push_back(ours[i]);
    p.reference.push_back(reference[i]);
    p.ratio.push_back(reference[i] > 0 ? ours[i] / reference[i] : 0);
  }
  return p;
}

void Bench(int files, size_t size, int pairs) {
  std::vector<test::SourceFile> data;
  std::string content(size, 'v');
  for (int i = 0; i < files; ++i)
    data.push_back({"app\\d" + std::to_string(i % 40) + "\\f" + std::to_string(i) + ".bin", content});
  auto setup = test::NativeSetup("native-bench", test::kInstallAppScript, data);
  AddProgram(*setup, "tests/e2e/zelstub_unchecked.exe", "unchecked");
  const std::string temp = setup->Temp();
  test::RunOptions o;
  o.env = {{"TMP", temp}, {"TEMP", temp}};
  const std::string cache = " \"OVERRIDECACHE=" + temp + "cache\"";
  const std::string checked = "\"" + setup->Exe() + "\" /s" + cache;
  const std::string unchecked = "\"" + setup->Folder() + "unchecked.exe\" /s" + cache;
  std::vector<double> uninstall, remove;
  size_t peakInstall = 0, peakUninstall = 0;
  DWORD exits = 0;
  // a run of the engine (its install timed, its uninstall kept aside)
  auto install = [&](const std::string& program, std::vector<double>* uninstalls) {
    Sleep(300);
    Timed i = RunTimed(program, o);
    Sleep(300);
    Timed u = RunTimed(program + " MODE=uninstall", o);
    if (uninstalls) uninstalls->push_back(u.seconds);
    if (program == checked) {
      peakInstall = std::max(peakInstall, i.peak);
      peakUninstall = std::max(peakUninstall, u.peak);
    }
    exits |= (i.exitCode != 100) | (u.exitCode != 100);
    return i.seconds;
  };
  auto xcopy = [&] {
    Sleep(300);
    double t = RunTimed("cmd.exe /c xcopy /e /i /q \"" + setup->Folder() + "data\" \"" + temp + "xcopy\" >NUL").seconds;
    Sleep(300);
    remove.push_back(RunTimed("cmd.exe /c rmdir /s /q \"" + temp + "xcopy\"").seconds);
    return t;
  };
  printf("%d files of %zu bytes (%.1f MB)\n", files, size, double(files) * double(size) / 1e6);
  bench::Pairs withXcopy = bench::TimePairs([&] { return install(checked, &uninstall); }, xcopy, pairs);
  bench::PrintPairs("  install against xcopy /e /i", "install", "xcopy", withXcopy);
  bench::PrintPairs("  uninstall against rmdir /s /q", "uninstall", "rmdir", KeptPairs(uninstall, remove));
  bench::Pairs withChecks =
      bench::TimePairs([&] { return install(checked, nullptr); }, [&] { return install(unchecked, nullptr); }, pairs);
  bench::PrintPairs("  install against the same engine without its integrity checks", "install", "without checks",
                    withChecks);
  const double work = CheckWork(*setup, data);
  const double without = bench::SpreadOf(withChecks.reference).median;
  printf("  the checks' own work %.3f s (in this process): (median without + it) / median without %.3f\n", work,
         (without + work) / without);
  printf("  the engine's peak memory: install %.1f MB, uninstall %.1f MB\n", double(peakInstall) / 1e6,
         double(peakUninstall) / 1e6);
  if (exits) printf("  some runs did not end with 100: the figures are not comparable\n");
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc > 2) {
    Bench(atoi(argv[1]), size_t(atoll(argv[2])), argc > 3 ? std::max(1, atoi(argv[3])) : bench::kDefaultPairs);
    return 0;
  }
  Bench(2000, 50 * 1024, bench::kDefaultPairs);
  Bench(20000, 5 * 1024, 5);
  return 0;
} catch (const std::exception& e) {
  printf("failed: %s\n", e.what());
  return 1;
}
