// The snapshot of a large prefix: 50,000 files in 500 folders (sizes from 0 to 64 KiB, all
// hashed) and 200,000 registry values in 20,000 keys across the three registry files, read
// whole: repeated runs print minimum, median and maximum (goal: at most 5 s), and one
// comparison of two snapshots of it.
//   snapshot_bench [FOLDER]   (default: a new folder under /tmp, removed afterwards)
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "checker/diff.h"
#include "checker/snapshot.h"
#include "tests/support/bench_figures.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  std::string folder;
  if (argc > 1) {
    folder = argv[1];
  } else {
    std::string pattern = "/tmp/zelcheck-bench.XXXXXX";
    folder = mkdtemp(pattern.data());
  }
  std::printf("making the prefix in %s\n", folder.c_str());
  std::string contents(64 * 1024, 'x');
  for (int d = 0; d < 500; ++d) {
    const std::string dir =
        folder + "/drive_c/Program Files/App" + std::to_string(d / 50) + "/part" + std::to_string(d);
    fs::create_directories(dir);
    for (int f = 0; f < 100; ++f) {
      const size_t size = size_t((d * 100 + f) * 2654435761u % (64 * 1024));
      std::ofstream(dir + "/file" + std::to_string(f) + ".dat", std::ios::binary).write(contents.data(), long(size));
    }
  }
  const char* files[] = {"system.reg", "user.reg", "userdef.reg"};
  const int keys[] = {16000, 3000, 1000};
  for (int i = 0; i < 3; ++i) {
    std::ofstream reg(folder + "/" + files[i], std::ios::binary);
    reg << "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n\n";
    for (int k = 0; k < keys[i]; ++k) {
      reg << "[Software\\\\Vendor" << k / 100 << "\\\\Product" << k << "] 1797209485\n#time=1dd8b653f18b712\n";
      for (int v = 0; v < 10; ++v) {
        switch (v % 4) {
          case 0:
            reg << "\"Text" << v << "\"=\"C:\\\\Program Files\\\\App\\\\value " << k * 10 + v << "\"\n";
            break;
          case 1:
            reg << "\"Number" << v << "\"=dword:" << std::hex << k * 10 + v << std::dec << "\n";
            break;
          case 2:
            reg << "\"Data" << v << "\"=hex:01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14\n";
            break;
          default:
            reg << "\"Path" << v << "\"=str(2):\"%ProgramFiles%\\\\App" << k << "\"\n";
        }
      }
      reg << "\n";
    }
  }
  vornik::check::Snapshot last;
  // the processor time beside the wall time: on a loaded machine the first says what it costs
  std::vector<double> processor;
  auto cpu = [] {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  };
  std::vector<double> figures = zel::bench::TimeRuns([&] {
    const double start = cpu();
    const double seconds = zel::bench::SecondsOf([&] { last = vornik::check::TakeSnapshot(folder); });
    processor.push_back(cpu() - start);
    return seconds;
  });
  processor.erase(processor.begin());  // the warm-up's
  std::printf("snapshot of %zu files and folders and %zu registry values (goal: at most 5 s)\n", last.files.size(),
              last.valueCount);
  zel::bench::PrintRuns("snapshot", figures);
  zel::bench::PrintRuns("snapshot, processor time", processor);
  const vornik::check::Snapshot other = vornik::check::TakeSnapshot(folder);
  size_t changes = 0;
  std::vector<double> compare = zel::bench::TimeRuns(
      [&] { return zel::bench::SecondsOf([&] { changes = vornik::check::Compare(last, other).size(); }); });
  std::printf("comparison of two snapshots of it (%zu differences)\n", changes);
  zel::bench::PrintRuns("compare", compare);
  if (argc <= 1) fs::remove_all(folder);
  return 0;
}
