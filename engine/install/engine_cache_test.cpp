// The version numbers of the uninstall registration.
#include <gtest/gtest.h>

#include "engine/install/engine_cache.h"

namespace vornik {
namespace {

TEST(EngineCache, VersionNumbers) {
  struct Case {
    const char* text;
    uint32_t major, minor;
  } cases[] = {
      {"2.5.1", 2, 5},
      {"7", 7, 0},
      {"", 0, 0},
      {"10.20", 10, 20},
      {"3.", 3, 0},
      {".4", 0, 4},
      {"beta.3", 0, 3},  // a part that is not a number counts 0: the product is registered anyway
      {"1.x.9", 1, 0},
      {"2 rc", 0, 0},
      {"4294967295.4294967296", 4294967295u, 0},
      {"-1.2", 0, 2},
  };
  for (const auto& c : cases) {
    uint32_t major = 99, minor = 99;
    VersionNumbers(c.text, major, minor);
    EXPECT_EQ(major, c.major) << c.text;
    EXPECT_EQ(minor, c.minor) << c.text;
  }
}

}  // namespace
}  // namespace vornik
