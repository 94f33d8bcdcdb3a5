// Benchmark (not a test), in-process under Wine: the end-of-run registration and cache
// population of a setup whose package and support archive weigh 50 MB, against copying the
// same cache files with CopyFile in the same run; and a maintenance run's start-up (reading
// the state file and the cache) for a setup of 1,000 components, in-process and as the
// difference between whole runs of a built setup before and after its installation.
//   ZEL_BUILD_DIR=<win64 build> maintenance_bench [package MB] [components]   (default 50 and 1000)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/common/file_ops.h"
#include "engine/install/engine_cache.h"
#include "engine/script/components.h"
#include "engine/script/engine_state.h"
#include "engine/script/statement_text.h"
#include "engine/script/variables.h"
#include "formats/text_lines.h"
#include "tests/support/setup_builder.h"

using namespace vornik;

namespace {

double Now() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return double(c.QuadPart) / double(f.QuadPart);
}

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

// A built setup that defines the components and installs one file: its silent run that only
// starts and ends (MODE=probe), timed before the install (a first installation) and after it
// (a maintenance run that reads the state file and the cache).
void WholeRuns(int components) {
  std::string script =
      "@title VornikMaintenanceWholeBench\n@product-code {6B6B6B6B-4444-4000-8000-000000000001}\n"
      "@revision-code {6B6B6B6B-4444-4000-8000-000000000002}\nSet Variable: NATIVE_ENGINE TRUE\n"
      "Set Variable: MODE install\nIf: MODE equals probe\n  Terminate with Exit Code: 7\nEnd\n";
  for (int k = 0; k < components; ++k) script += "Define Component: C" + std::to_string(k) + " TRUE \"\"\n";
  script += "Install Files: app to $TEMPDIR$app recursive\nApply Changes: \"\" RESULT TRUE FALSE\n";
  auto setup = test::TestSetup::FromScript("maintenance-bench", script, {{"app\\a.txt", "a"}});
  const std::string cache = "\"OVERRIDECACHE=" + setup->Temp() + "cache\" ";
  auto best = [&](const std::string& args) {
    double t = 1e9;
    for (int round = 0; round < 5; ++round) {
      double a = Now();
      setup->Run(args);
      t = std::min(t, Now() - a);
    }
    return t;
  };
  const double first = best("/s " + cache + "MODE=probe");
  setup->Run("/s " + cache);
  const double maintenance = best("/s " + cache + "MODE=probe");
  printf("whole runs of a setup of %d components that start and end (best of 5)\n", components);
  printf("  first installation           %8.3f s\n", first);
  printf("  maintenance run              %8.3f s   (+%.3f s)\n", maintenance, maintenance - first);
  setup->Run("/s " + cache + "REMOVE=TRUE MODIFY=FALSE");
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
  double register_ = 1e9, copy = 1e9;
  // best of seven, the order alternating (the machine is shared: the best run is the figure)
  for (int round = 0; round < 7; ++round) {
    for (int which = 0; which < 2; ++which) {
      const bool copying = (which + round) % 2 == 0;
      double a = Now();
      if (copying)
        for (const char* f : files) CopyFileA((setup + f).c_str(), (copies + f).c_str(), FALSE);
      else
        RegisterInstallation(true, false);
      double b = Now();
      (copying ? copy : register_) = std::min(copying ? copy : register_, b - a);
    }
  }
  printf("  CopyFile of the five files   %8.3f s\n", copy);
  printf("  RegisterInstallation         %8.3f s   ratio %.2f (best of 7)\n", register_, register_ / copy);

  const std::string cache = cacheRoot + e.RevisionCode + "\\";
  std::string state;
  ReadFileBytes(cache + "setup.dat", state);
  const int rounds = 20;
  double a = Now();
  bool loaded = true;
  for (int round = 0; round < rounds; ++round) loaded = LoadMaintenanceState(cache) && loaded;
  double b = Now();
  printf("maintenance start-up: the state file (%zu bytes, %d components) and the cache read\n", state.size(),
         Components().Count());
  printf("  LoadMaintenanceState         %8.3f ms per run (%s)\n", (b - a) * 1000 / rounds,
         loaded ? "loaded" : "REFUSED");

  // the product is unregistered and the files go
  Define("MODIFY", "FALSE");
  RegisterInstallation(false, true);
  DeleteFolderTree(root);
  WholeRuns(components);
  return loaded ? 0 : 1;
}
