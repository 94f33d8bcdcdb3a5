// Benchmark (not a test), in-process under Wine: the end-of-run registration and cache
// population of a setup whose package and support archive weigh 50 MB, against copying the
// same cache files with CopyFile in the same run (interleaved pairs); and a maintenance run's
// start-up (reading the state file and the cache) for a setup of 1,000 components, in-process
// (repeated runs) and as whole runs of a built setup that is installed against the same setup
// under another product code that is not (interleaved pairs).
//   ZEL_BUILD_DIR=<win64 build> maintenance_bench [package MB] [components]   (default 50 and 1000)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/common/file_ops.h"
#include "engine/install/engine_cache.h"
#include "engine/script/components.h"
#include "engine/script/engine_state.h"
#include "engine/script/statement_text.h"
#include "engine/script/variables.h"
#include "formats/text_lines.h"
#include "tests/support/bench_figures.h"
#include "tests/support/setup_builder.h"

using namespace vornik;
namespace bench = zel::bench;

namespace {

std::string TempFolder() {
  char buf[MAX_PATH] = {};
  GetTempPathA(sizeof buf, buf);
  return std::string(buf) + "vornik-maintenance-bench\\";
}

void Define(const char* name, const std::string& value) { DefineVariable(name, value, "bench"); }

void WriteSized(const std::string& path, size_t bytes) {
  std::string data(bytes, '\0');
  for (size_t i = 0; i < bytes; ++i) data[i] = char((i * 2654435761u) >> 13);
  WriteFileBytes(path, data);
}

// A built setup that defines the components and installs one file, twice under two product
// codes: its silent run that only starts and ends (MODE=probe) is timed in pairs, the installed
// one's (a maintenance run that reads the state file and the cache) against the other's (a first
// installation).
std::unique_ptr<test::TestSetup> ProbeSetup(const std::string& name, const std::string& code, int components) {
  std::string script = "@title VornikMaintenanceWholeBench" + code +
                       "\n@product-code {6B6B6B6B-4444-4000-8000-0000000" + code +
                       "1}\n@revision-code {6B6B6B6B-4444-4000-8000-0000000" + code +
                       "2}\nSet Variable: NATIVE_ENGINE TRUE\n"
                       "Set Variable: MODE install\nIf: MODE equals probe\n  Terminate with Exit Code: 7\nEnd\n";
  for (int k = 0; k < components; ++k) script += "Define Component: C" + std::to_string(k) + " TRUE \"\"\n";
  script += "Install Files: app to $TEMPDIR$app recursive\nApply Changes: \"\" RESULT TRUE FALSE\n";
  return test::TestSetup::FromScript(name, script, {{"app\\a.txt", "a"}});
}

void WholeRuns(int components) {
  auto installed = ProbeSetup("maintenance-bench", "0000", components);
  auto fresh = ProbeSetup("maintenance-bench-first", "1111", components);
  const std::string cache = "\"OVERRIDECACHE=" + installed->Temp() + "cache\" ";
  const std::string freshCache = "\"OVERRIDECACHE=" + fresh->Temp() + "cache\" ";
  installed->Run("/s " + cache);
  bench::Pairs p =
      bench::TimePairs([&] { return bench::SecondsOf([&] { installed->Run("/s " + cache + "MODE=probe"); }); },
                       [&] { return bench::SecondsOf([&] { fresh->Run("/s " + freshCache + "MODE=probe"); }); });
  bench::PrintPairs("whole runs of a setup of " + std::to_string(components) + " components that start and end",
                    "maintenance run", "first installation", p);
  std::printf("  median maintenance run - median first installation: %+.3f s\n",
              bench::SpreadOf(p.ours).median - bench::SpreadOf(p.reference).median);
  installed->Run("/s " + cache + "REMOVE=TRUE MODIFY=FALSE");
}

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? size_t(atoi(argv[1])) : 50;
  const int components = argc > 2 ? atoi(argv[2]) : 1000;
  const std::string root = TempFolder();
  DeleteFolderTree(root);
  const std::string setup = root + "setup\\", cacheRoot = root + "cache\\", copies = root + "copies\\";
  ForceDirectories(setup);
  ForceDirectories(copies);
  // the engine folder: the engine (this program stands for it), the package and the support
  // archive (half the weight each), the archive library and the splash picture
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, sizeof self);
  CopyFileA(self, (setup + "setup.exe").c_str(), FALSE);
  WriteSized(setup + "setup.msi", megabytes * 1024 * 1024 / 2);
  WriteSized(setup + "setup.res", megabytes * 1024 * 1024 / 2);
  WriteSized(setup + "zel.lib", 1200 * 1024);
  WriteSized(setup + "setup.bmp", 100 * 1024);

  EngineState& e = Engine();
  e.EnginePath = setup + "setup.exe";
  e.EngineFolder = setup;
  e.MsiPath = setup + "setup.msi";
  e.ProductCode = "{6B6B6B6B-3333-4000-8000-000000000001}";
  e.RevisionCode = "{6B6B6B6B-3333-4000-8000-000000000002}";
  Define("NATIVE_ENGINE", "TRUE");
  Define("ALLUSERS", "TRUE");
  Define("TITLE", "VornikMaintenanceBench");
  Define("PRODUCTCODE", e.ProductCode);
  Define("REVISIONCODE", e.RevisionCode);
  Define("OVERRIDECACHE", cacheRoot);
  Define("TARGETDIR", root + "app\\");
  Define("NOTE", "a persistent value");
  PersistentVariables() = {"NOTE"};
  ComponentTable& t = Components();
  t.Clear();
  t.DefineComponent(kPredefinedComponent, true, "");
  for (int k = 0; k < components; ++k) {
    const std::string name = "Feature" + std::to_string(k / 10) + (k % 10 ? "\\Part" + std::to_string(k % 10) : "");
    t.DefineComponent(name, k % 3 != 0, "");
    t.SetSize(name, 1000 + k);
  }

  printf("registration and cache population, package and support archive %zu MB, %d components\n", megabytes,
         components);
  const char* files[] = {"setup.exe", "setup.msi", "setup.res", "zel.lib", "setup.bmp"};
  bench::Pairs p = bench::TimePairs([&] { return bench::SecondsOf([&] { RegisterInstallation(true, false); }); },
                                    [&] {
                                      return bench::SecondsOf([&] {
                                        for (const char* f : files)
                                          CopyFileA((setup + f).c_str(), (copies + f).c_str(), FALSE);
                                      });
                                    });
  bench::PrintPairs("  the cache's five files", "RegisterInstallation", "CopyFile", p);

  const std::string cache = cacheRoot + e.RevisionCode + "\\";
  std::string state;
  ReadFileBytes(cache + "setup.dat", state);
  bool loaded = true;
  std::vector<double> loads =
      bench::TimeRuns([&] { return bench::SecondsOf([&] { loaded = LoadMaintenanceState(cache) && loaded; }); }, 20);
  printf("maintenance start-up: the state file (%zu bytes, %d components) and the cache read\n", state.size(),
         Components().Count());
  bench::PrintRuns(std::string("LoadMaintenanceState (") + (loaded ? "loaded" : "REFUSED") + ")", loads, "ms", 1e3);

  // the product is unregistered and the files go
  Define("MODIFY", "FALSE");
  RegisterInstallation(false, true);
  DeleteFolderTree(root);
  WholeRuns(components);
  return loaded ? 0 : 1;
}
