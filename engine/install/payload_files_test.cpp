// The engine finds a statement's command header and its files in a payload that the
// builder's writer made, read back by the engine's own payload reader.
#include "engine/install/payload_files.h"

#include <gtest/gtest.h>

#include "engine/install/change_list.h"
#include "engine/script/global_lists.h"
#include "formats/file_table.h"
#include "formats/payload.h"

namespace vornik {
namespace {

std::vector<std::pair<std::string, std::string>> AsPairs(const std::vector<PayloadFile>& files) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& f : files) out.emplace_back(f.source, f.second);
  return out;
}

TEST(PayloadFiles, TheEngineReadsTheTableTheWriterMade) {
  Payload written;
  written.commandHeaders = HashedList({"FILES3", "3", "FILES12", "12", "FILES30", "30"});
  TextList table;
  AppendFileTableGroup(table, "FILES3", {{"FILES3\\a.txt", ""}, {"FILES3\\bin\\caf\xE9.dll", "bin"}});
  // a source or subfolder that reads like another header opens no group of its own
  AppendFileTableGroup(table, "FILES12", {{"FILES12\\FILES30", "FILES30"}, {"FILES30", "deep\\er"}});
  AppendFileTableGroup(table, "FILES30", {{"FILES30\\z", ""}});
  written.payloadFiles = HashedList(table);
  const Payload saved = GlobalLists();
  GlobalLists() = ParsePayload(SerializePayload(written));

  EXPECT_EQ(CommandHeaderOf(3), "FILES3");
  EXPECT_EQ(CommandHeaderOf(12), "FILES12");
  EXPECT_EQ(CommandHeaderOf(4), "");  // a statement without a header: the caller's runtime error
  using P = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(AsPairs(PayloadFilesOf(CommandHeaderOf(3))),
            (P{{"FILES3\\a.txt", ""}, {"FILES3\\bin\\caf\xE9.dll", "bin"}}));
  EXPECT_EQ(AsPairs(PayloadFilesOf("files12")), (P{{"FILES12\\FILES30", "FILES30"}, {"FILES30", "deep\\er"}}));
  EXPECT_EQ(AsPairs(PayloadFilesOf(CommandHeaderOf(30))), (P{{"FILES30\\z", ""}}));
  EXPECT_TRUE(PayloadFilesOf("").empty());
  EXPECT_TRUE(PayloadFilesOf("FILES4").empty());
  GlobalLists() = saved;
}

}  // namespace
}  // namespace vornik
