#include "engine/script/trace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/script/engine_state.h"

namespace vornik {
namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Utf16Line(const std::string& ascii) {
  std::string out;
  for (char c : ascii + "\r\n") out += std::string{c, '\0'};
  return out;
}

TEST(TraceLog, FirstWriteTruncatesAndARedirectToANewFileKeepsItsLines) {
  fs::path dir = fs::temp_directory_path() / "vornik-trace-test";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path first = dir / "first.log", second = dir / "second.log";
  std::ofstream(first, std::ios::binary) << "old contents";

  EngineState& e = Engine();
  const std::string savedPath = e.TraceLogPath;
  const bool savedFirst = e.TraceFirstWrite;
  e.TraceLogPath = first.string();
  e.TraceFirstWrite = true;
  WriteTrace("<Vornik>");
  WriteTrace("  <RunScript>");
  e.TraceLogPath = second.string();  // the script set LOGGED to a file that does not exist yet
  WriteTrace("    <Statement>");
  e.TraceLogPath = first.string();  // and back: appended, not truncated again
  WriteTrace("</Vornik>");
  e.TraceLogPath = savedPath;
  e.TraceFirstWrite = savedFirst;

  EXPECT_EQ(Bytes(first), Utf16Line("<Vornik>") + Utf16Line("  <RunScript>") + Utf16Line("</Vornik>"));
  EXPECT_EQ(Bytes(second), Utf16Line("    <Statement>"));
  fs::remove_all(dir);
}

// The log's folders are made when missing, at every level; a log that cannot be made costs
// the run nothing.
TEST(TraceLog, MakesTheMissingFoldersOfItsPath) {
  fs::path dir = fs::temp_directory_path() / "vornik-trace-folders";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "file", std::ios::binary) << "a file, not a folder";
  EngineState& e = Engine();
  const std::string savedPath = e.TraceLogPath;
  const bool savedFirst = e.TraceFirstWrite;
  const fs::path nested = dir / "logs" / "new" / "deeper" / "run.log";
  const fs::path later = dir / "other" / "later.log";
  const fs::path impossible = dir / "file" / "sub" / "run.log";
  e.TraceLogPath = nested.string();
  e.TraceFirstWrite = true;
  WriteTrace("<Vornik>");
  e.TraceLogPath = impossible.string();  // below a file: no folder can be made there
  WriteTrace("  <lost>");
  WriteTrace("  <lost>");
  e.TraceLogPath = later.string();  // a script's redirect to a new folder after the first write
  WriteTrace("  <later>");
  e.TraceLogPath = savedPath;
  e.TraceFirstWrite = savedFirst;

  EXPECT_EQ(Bytes(nested), Utf16Line("<Vornik>"));
  EXPECT_EQ(Bytes(later), Utf16Line("  <later>"));
  EXPECT_FALSE(fs::exists(dir / "file" / "sub"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vornik
