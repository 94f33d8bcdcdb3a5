// The build refuses archives the setup's archive library cannot read, wherever they lie in
// the data or support folder and whatever they are called.
#include "builder/archive_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "builder/fake_engine_test_support.h"
#include "builder/packer.h"
#include "formats/text_lines.h"

namespace vornik {
namespace {

namespace fs = std::filesystem;

// The build folder comes from ZEL_BUILD_DIR, or the current folder when unset.
std::string TestArchive(const std::string& name) {
  const char* build = std::getenv("ZEL_BUILD_DIR");
  return std::string(build ? build : ".") + "/formats/sevenzip/testdata/" + name;
}

// The message of the runtime_error f throws; empty when it throws none.
template <typename F>
std::string FailureOf(F f) {
  // Only std::runtime_error is caught; anything else escapes and fails the test.
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(ArchiveCheck, ReadableArchivesPassAndOthersAreNamedWithTheirMethod) {
  // aeshdr.7z passes though its headers are encrypted, and emptyonly.7z passes too.
  for (const char* name : {"lzma2.7z", "bcj2.7z", "aes.7z", "aeshdr.7z", "emptyonly.7z"})
    EXPECT_EQ(FailureOf([&] { CheckArchiveReadable(TestArchive(name)); }), "") << name;
  struct Case {
    const char* archive;
    const char* method;
  } refused[] = {{"unknown-named.7z", "method LZ4"}, {"unknown-id.7z", "method with id 7F7E7D7C"}};
  // ppmd-huge.7z opens, but its decoder memory exceeds the limit.
  std::string huge = FailureOf([&] { CheckArchiveReadable(TestArchive("ppmd-huge.7z")); });
  EXPECT_NE(huge.find("ppmd-huge.7z\" needs more memory to decode"), std::string::npos) << huge;
  for (const auto& c : refused) {
    // Each refusal must name both the archive and its method.
    std::string message = FailureOf([&] { CheckArchiveReadable(TestArchive(c.archive)); });
    EXPECT_NE(message.find(c.archive), std::string::npos) << message;
    EXPECT_NE(message.find(c.method), std::string::npos) << message;
  }
}

TEST(ArchiveCheck, PackingRefusesAnUnreadableArchiveInTheDataOrSupportFolder) {
  // The process id keeps parallel runs apart, and remove_all clears whatever an earlier failed run
  // left.
  const fs::path root = fs::path(::testing::TempDir()) / ("archive-check-" + std::to_string(::getpid()));
  fs::remove_all(root);
  for (const char* folder : {"data", "support"}) {
    SCOPED_TRACE(folder);
    fs::remove_all(root);
    fs::create_directories(root / "data" / "sub");
    fs::create_directories(root / "support");
    WriteFileBytes((root / "engine.exe").string(), test::FakeEngineImage());
    // a readable archive under any name passes; the unreadable one is found by its signature
    fs::copy_file(TestArchive("lzma2.7z"), root / "data" / "ok.bin");
    // The unreadable archive gets a name that is no archive name, in "data" on the first pass and
    // in "support" on the second.
    fs::copy_file(TestArchive("unknown-named.7z"), root / folder / "sub-payload.dat");
    PackOptions o;
    o.outputFolder = (root / "out").string();
    o.enginePath = (root / "engine.exe").string();
    o.supportFolder = (root / "support").string();
    o.dataFolder = (root / "data").string();
    Payload payload;
    std::string message = FailureOf([&] { PackSetup(payload, o); });
    EXPECT_NE(message.find("sub-payload.dat"), std::string::npos) << message;
    EXPECT_NE(message.find("LZ4"), std::string::npos) << message;
    // No output folder exists, so the check runs before anything is written.
    EXPECT_FALSE(fs::exists(root / "out"));
    fs::remove(root / folder / "sub-payload.dat");
    // With that file gone packing succeeds, so the refusal came from it alone.
    EXPECT_EQ(FailureOf([&] { PackSetup(payload, o); }), "");
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace vornik
