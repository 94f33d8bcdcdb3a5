#include "engine/media/web_media.h"

#include <gtest/gtest.h>

namespace vornik {
namespace {

TEST(WebMediaBlocks, NamesStayOneFolderInsideTheDataFolder) {
  for (const char* good : {"core", "Core Files", "v1.2", "a..b"}) EXPECT_TRUE(IsSafeBlockName(good)) << good;
  for (const char* bad : {"", ".", "..", "..\\x", "a\\b", "a/b", "C:", "C:x", "\\\\server", "a*", "a\"b", "a\tb"})
    EXPECT_FALSE(IsSafeBlockName(bad)) << bad;
}

}  // namespace
}  // namespace vornik
