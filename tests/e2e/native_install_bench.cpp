// Benchmark (not a test): a silent install of many files from the data folder and its
// uninstall, against copying and deleting the same tree with xcopy and rmdir in the same
// Wine prefix; the same install by an engine without its integrity checks (the checksums of
// the payload, the support archive, zel.lib and every data file); and the engine's peak
// memory.
//   native_install_bench [files] [bytes per file] [rounds]
//     (default: 2000 files of 50 KB in 12 rounds, then 20000 of 5 KB in 6)
//
// The engine without the checks is the engine's own code linked with one definition replaced
// (tests/e2e/unchecked_engine.cpp): it installs exactly as the engine does, and reads no
// checksum. The runs are interleaved, one of each kind per round, in each of the six orders
// by turns (what ran before a run, an uninstall's deletions still being written out, say,
// falls on every kind alike), a moment's pause before each, so that the load of a shared
// machine falls on all of them alike; each figure is the minimum, median and maximum of its
// rounds, and the ratios are those of the runs of one round.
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
#include "tests/support/native_setup.h"

using namespace vornik;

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

// Minimum, median and maximum.
std::string Spread(std::vector<double> v, const char* format = "%6.2f") {
  std::sort(v.begin(), v.end());
  auto one = [&](double x) {
    char b[32];
    snprintf(b, sizeof b, format, x);
    return std::string(b);
  };
  return one(v.front()) + " " + one(v[v.size() / 2]) + " " + one(v.back());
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

void Bench(int files, size_t size, int rounds) {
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
  std::vector<double> copy, remove, install, uninstall, bare, withChecks, withXcopy;
  size_t peakInstall = 0, peakUninstall = 0;
  DWORD exits = 0;
  for (int round = 0; round < rounds; ++round) {
    double t[3] = {0, 0, 0};
    static const int kOrders[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
    for (int k = 0; k < 3; ++k) {
      Sleep(500);
      switch (kOrders[round % 6][k]) {
        case 0:
          t[0] = RunTimed("cmd.exe /c xcopy /e /i /q \"" + setup->Folder() + "data\" \"" + temp + "xcopy\"").seconds;
          remove.push_back(RunTimed("cmd.exe /c rmdir /s /q \"" + temp + "xcopy\"").seconds);
          break;
        case 1: {
          Timed i = RunTimed(checked, o);
          Timed u = RunTimed(checked + " MODE=uninstall", o);
          t[1] = i.seconds;
          uninstall.push_back(u.seconds);
          peakInstall = std::max(peakInstall, i.peak);
          peakUninstall = std::max(peakUninstall, u.peak);
          exits |= (i.exitCode != 100) | (u.exitCode != 100);
          break;
        }
        case 2: {
          t[2] = RunTimed(unchecked, o).seconds;
          exits |= RunTimed(unchecked + " MODE=uninstall", o).exitCode != 100;
          break;
        }
      }
    }
    copy.push_back(t[0]);
    install.push_back(t[1]);
    bare.push_back(t[2]);
    withChecks.push_back(t[1] / t[2]);
    withXcopy.push_back(t[1] / t[0]);
  }
  printf("%d files of %zu bytes (%.1f MB), %d rounds: min median max\n", files, size,
         double(files) * double(size) / 1e6, rounds);
  printf("  install                    %s s  (peak %.1f MB)\n", Spread(install).c_str(), double(peakInstall) / 1e6);
  printf("  install without checks     %s s\n", Spread(bare).c_str());
  printf("  xcopy /e /i                %s s\n", Spread(copy).c_str());
  printf("  install / without checks   %s\n", Spread(withChecks, "%6.3f").c_str());
  printf("  install / xcopy            %s\n", Spread(withXcopy, "%6.3f").c_str());
  const double work = CheckWork(*setup, data);
  std::vector<double> sorted = bare;
  std::sort(sorted.begin(), sorted.end());
  printf("  the checks' own work       %6.3f s (in this process): (median without + it) / median without %.3f\n", work,
         (sorted[sorted.size() / 2] + work) / sorted[sorted.size() / 2]);
  printf("  uninstall                  %s s  (peak %.1f MB)\n", Spread(uninstall).c_str(), double(peakUninstall) / 1e6);
  printf("  rmdir /s /q                %s s\n", Spread(remove).c_str());
  if (exits) printf("  some runs did not end with 100: the figures are not comparable\n");
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc > 2) {
    Bench(atoi(argv[1]), size_t(atoll(argv[2])), argc > 3 ? std::max(1, atoi(argv[3])) : 12);
    return 0;
  }
  Bench(2000, 50 * 1024, 12);
  Bench(20000, 5 * 1024, 6);
  return 0;
} catch (const std::exception& e) {
  printf("failed: %s\n", e.what());
  return 1;
}
