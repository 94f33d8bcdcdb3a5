// A damaged setup never installs, and a killed install never leaves a damaged file: setups
// built with the builder, run silently under Wine, checked on disk and in the registry.
#include <gtest/gtest.h>

#include <functional>

#include "formats/payload.h"
#include "formats/pe_image.h"
#include "tests/e2e/native_test_util.h"
#include "tests/support/http_server.h"
#include "tests/support/system_snapshot.h"

namespace vornik {
namespace {

using namespace native_test;

// A product of these tests alone: they register it and must find it unregistered.
const char kTitle[] = "IntegrityTest";
const char kProductCode[] = "{5A5A5A5A-7777-4000-8000-000000000001}";
const char kRevisionCode[] = "{5A5A5A5A-7777-4000-8000-000000000002}";
const char kScriptKey[] = "Software\\VornikIntegrity";

std::string Header() { return test::NativePreamble(kTitle, kProductCode, kRevisionCode); }

// Installs its files and a registry value, then ends on its own: the exit code is the engine's.
std::string Body() {
  return "Set Variable: APP $TEMPDIR$app\n"
         "Install Files: app to $APP$ recursive\n"
         "Write Registry: \"\" 1 Software\\VornikIntegrity Installed yes TRUE FALSE\n"
         "Apply Changes: \"\" RESULT TRUE FALSE\n";
}

std::vector<SourceFile> Files(char fill) {
  std::vector<SourceFile> files = {{"app\\core.dll", std::string(70000, fill)}, {"app\\readme.txt", "read me"}};
  for (int i = 0; i < 5; ++i)
    files.push_back({"app\\sub\\f" + std::to_string(i) + ".txt", std::string(3000 + i, fill)});
  return files;
}

void FlipByte(const std::string& path, size_t at) {
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(path, bytes)) << path;
  ASSERT_LT(at, bytes.size());
  bytes[at] = char(bytes[at] ^ 0x10);
  ASSERT_TRUE(WriteFileBytes(path, bytes));
}

size_t FileSizeOf(const std::string& path) {
  std::string bytes;
  return ReadFileBytes(path, bytes) ? bytes.size() : 0;
}

// The setup's program: where its payload starts.
size_t PayloadStart(const std::string& exe) {
  std::string bytes;
  if (!ReadFileBytes(exe, bytes)) return 0;
  return size_t(PeImageEnd(bytes).value_or(0));
}

// What a run may touch: the target folder, the engine cache root, the temporary folder (with
// the support folders zel<N>), the product's registration and the script's key.
test::SnapshotScope Scope(const test::TestSetup& setup) {
  test::SnapshotScope scope;
  scope.folders = {setup.Temp()};
  for (const std::string& key : {kUninstall + kTitle, kUninstall + kProductCode, kIdent + kProductCode}) {
    scope.keys.push_back({HKEY_LOCAL_MACHINE, key});
    scope.keys.push_back({HKEY_CURRENT_USER, key});
  }
  scope.keys.push_back({HKEY_CURRENT_USER, kScriptKey});
  return scope;
}

void Forget() {
  ForgetRegistration(kTitle, kProductCode);
  test::DeleteKeyTree(HKEY_CURRENT_USER, kScriptKey);
}

struct Damage {
  const char* what;
  // builds the setup and damages it; the server answers web blocks
  std::function<std::unique_ptr<test::TestSetup>(test::LoopbackHttpServer&)> make;
  DWORD exitCode;
  std::vector<std::string> traced;  // texts one line of the trace holds
};

std::unique_ptr<test::TestSetup> Native(const char* name) {
  return test::TestSetup::FromScript(name, Header() + Body(), Files('n'));
}

TEST(DamagedSetup, NeverInstallsAndLeavesTheMachineAsItWas) {
  const std::vector<Damage> cases = {
      {"a missing data file",
       [](test::LoopbackHttpServer&) {
         auto setup = Native("damaged-missing");
         EXPECT_TRUE(DeleteFileA(setup->DataCopy("app\\core.dll").c_str()));
         return setup;
       },
       1603,
       {"<", "\\setup\\data\\", "\\core.dll -> ", "\\tmp\\app\\core.dll >"}},
      {"a byte changed in a data file",
       [](test::LoopbackHttpServer&) {
         auto setup = Native("damaged-data");
         FlipByte(setup->DataCopy("app\\sub\\f3.txt"), 1500);
         return setup;
       },
       1603,
       {"<", "\\setup\\data\\", "\\sub\\f3.txt -> ", "\\tmp\\app\\sub\\f3.txt >"}},
      {"a byte changed in the payload",
       [](test::LoopbackHttpServer&) {
         auto setup = Native("damaged-payload");
         const size_t start = PayloadStart(setup->Exe());
         FlipByte(setup->Exe(), start + (FileSizeOf(setup->Exe()) - start) / 2);
         return setup;
       },
       1603,
       {"<Checksum>The setup is damaged: ", "setup.exe\" does not match the checksum"}},
      {"a payload without its record (an engine appended to by hand)",
       [](test::LoopbackHttpServer&) {
         auto setup = Native("damaged-unsealed");
         std::string exe;
         EXPECT_TRUE(ReadFileBytes(setup->Exe(), exe));
         const size_t start = PayloadStart(setup->Exe());
         std::string payload = SerializePayload(ParsePayload(exe.substr(start)));
         EXPECT_TRUE(WriteFileBytes(setup->Exe(), exe.substr(0, start) + payload));
         return setup;
       },
       1603,
       {"<Checksum>The setup is damaged: ", "setup.exe\" carries no checksum record"}},
      {"a byte changed in the support archive",
       [](test::LoopbackHttpServer&) {
         auto setup = Native("damaged-res");
         FlipByte(setup->Folder() + "setup.res", FileSizeOf(setup->Folder() + "setup.res") / 2);
         return setup;
       },
       15,
       {"<Checksum>Setup resource decompression failure: ", "setup.res\" does not match the checksum"}},
      {"a byte changed in the archive library",
       [](test::LoopbackHttpServer&) {
         auto setup = Native("damaged-lib");
         FlipByte(setup->Folder() + "zel.lib", 0x400);
         return setup;
       },
       15,
       {"<Checksum>Setup resource decompression failure: ", "zel.lib\" does not match the checksum"}},
      {"a byte changed in the package",
       [](test::LoopbackHttpServer&) {
         auto setup = test::TestSetup::FromScript("damaged-msi", Header() + Body(), Files('n'), {},
                                                  {{".msi", std::string(5000, 'm')}});
         FlipByte(setup->Folder() + "setup.msi", 100);
         return setup;
       },
       1603,
       {"<Checksum>The setup is damaged: ", "setup.msi\" does not match the checksum"}},
      {"a web block answered with another valid archive",
       [](test::LoopbackHttpServer& server) {
         const std::string script = Header() + "Web Media Block: core " + server.Url("core.7zip") + "\n" + Body();
         auto setup = test::TestSetup::FromWebScript("damaged-web", script, Files('w'));
         // the block of another build: a sound archive, other content
         auto other = test::TestSetup::FromWebScript("damaged-web-other", script, Files('x'));
         std::string archive;
         EXPECT_TRUE(ReadFileBytes(other->WebArchive("core"), archive));
         server.Serve("core.7zip", archive);
         return setup;
       },
       1603,
       {"<Checksum>the archive of the block \"core\"", "does not match the checksum"}},
  };
  test::LoopbackHttpServer server;
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    Forget();
    std::unique_ptr<test::TestSetup> setup = c.make(server);
    ASSERT_NE(setup, nullptr);
    const std::string cache = setup->Temp() + "cache";
    CreateDirectoryA(cache.c_str(), nullptr);  // the engine cache root is there on every system
    const test::SnapshotScope scope = Scope(*setup);
    const test::SystemSnapshot before = test::SystemSnapshot::Take(scope);
    EXPECT_EQ(RunNative(*setup, cache).exitCode, c.exitCode);
    const TextList trace = setup->Trace();
    bool traced = false;
    for (const std::string& line : trace) {
      bool all = true;
      for (const std::string& part : c.traced) all = all && line.find(part) != std::string::npos;
      traced = traced || all;
    }
    EXPECT_TRUE(traced) << "no trace line holds " << c.traced.back() << ":\n" << JoinLinesCrLf(trace);
    EXPECT_EQ(test::Difference(before, test::SystemSnapshot::Take(scope)), "");
    Forget();
  }
}

TEST(DamagedSetup, APackageItWasNotBuiltWithIsNeverUsed) {
  // a setup.msi beside the setup (another download of that name): not copied, not run
  auto setup =
      test::TestSetup::FromScript("stray-msi", Header() +
                                                   "Does File/Folder Exist: COPIED \"$SUPPORTDIR$setup.msi\" file\n"
                                                   "If: COPIED equals TRUE\n  Terminate with Exit Code: 1\nEnd\n"
                                                   "Terminate with Exit Code: 100\n");
  ASSERT_TRUE(WriteFileBytes(setup->Folder() + "setup.msi", "a package from elsewhere"));
  EXPECT_EQ(setup->Run("/s").exitCode, 100u);
  bool traced = false;
  for (const std::string& line : setup->Trace())
    traced = traced || line == "      <Checksum>\"" + setup->Folder() +
                                   "setup.msi\" is not part of this setup (its checksum record does not name it): "
                                   "not used</Checksum>";
  EXPECT_TRUE(traced);
}

// ---- A silent install killed at several points ----

// 2,000 files in 40 folders of 50, installed in their order (d00\f0000.bin first), of sizes
// from 1 KB to 60 KB, each its own content.
std::vector<SourceFile> ManyFiles() {
  std::vector<SourceFile> files;
  char name[40];
  for (int i = 0; i < 2000; ++i) {
    snprintf(name, sizeof name, "app\\d%02d\\f%04d.bin", i / 50, i);
    std::string content(1024 + size_t(i * 7919 % 60) * 1024, char('a' + i % 26));
    content += std::to_string(i);
    files.push_back({name, content});
  }
  return files;
}

TEST(KilledInstall, LeavesWholeFilesAndTheNextRunCompletesIt) {
  const std::vector<SourceFile> files = ManyFiles();
  auto setup = test::TestSetup::FromScript("killed-install", Header() + test::kInstallAppScript, files);
  const std::string temp = setup->Temp(), app = temp + "app", cache = temp + "cache";
  CreateDirectoryA(cache.c_str(), nullptr);
  Forget();
  test::SnapshotScope scope;
  scope.folders = {app, cache};
  for (const std::string& key : {kUninstall + kTitle, kUninstall + kProductCode, kIdent + kProductCode})
    scope.keys.push_back({HKEY_LOCAL_MACHINE, key});
  const test::SystemSnapshot before = test::SystemSnapshot::Take(scope);
  auto target = [&](size_t i) { return temp + files[i].first; };
  // every file there is its source, byte for byte; `all`: and every file is there
  auto check = [&](bool all) {
    size_t there = 0, whole = 0;
    for (size_t i = 0; i < files.size(); ++i) {
      std::string bytes;
      if (!ReadFileBytes(target(i), bytes)) continue;
      ++there;
      if (bytes == files[i].second) {
        ++whole;
      } else {
        ADD_FAILURE() << target(i) << ": " << bytes.size() << " bytes, not its source's " << files[i].second.size();
      }
    }
    EXPECT_EQ(whole, there);
    if (all) {
      EXPECT_EQ(there, files.size());
    }
    return there;
  };
  // no temporary copy is left anywhere below the target folder
  auto temporaries = [&] {
    size_t found = 0;
    for (int d = 0; d < 40; ++d) {
      WIN32_FIND_DATAA fd;
      char folder[64];
      snprintf(folder, sizeof folder, "\\d%02d\\~zel*", d);
      HANDLE h = FindFirstFileA((app + folder).c_str(), &fd);
      if (h == INVALID_HANDLE_VALUE) continue;
      do ++found;
      while (FindNextFileA(h, &fd));
      FindClose(h);
    }
    return found;
  };
  for (size_t killAt : {150u, 1042u, 1777u}) {
    SCOPED_TRACE("killed once file " + std::to_string(killAt) + " was there");
    HANDLE process = setup->Start("/s \"OVERRIDECACHE=" + cache + "\"");
    ASSERT_NE(process, nullptr);
    for (int i = 0; i < 12000 && !Exists(target(killAt)); ++i) Sleep(5);
    TerminateProcess(process, 1);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
    // what the killed run left: whole files only, some of them
    const size_t there = check(false);
    EXPECT_GE(there, killAt);
    EXPECT_LT(there, files.size()) << "the run was ended before its end";
    // the next run completes it: every file whole, no temporary copy left
    ASSERT_EQ(RunNative(*setup, cache).exitCode, 100u);
    check(true);
    EXPECT_EQ(temporaries(), 0u);
    // the uninstall (as the registered command runs it) leaves nothing
    ASSERT_EQ(RunNative(*setup, cache, "MODE=uninstall MODIFY=FALSE").exitCode, 100u);
    EXPECT_EQ(test::Difference(before, test::SystemSnapshot::Take(scope)), "");
  }
  Forget();
}

}  // namespace
}  // namespace vornik
