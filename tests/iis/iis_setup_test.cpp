// A setup built with zelbuild and run under Wine, on a server that reports IIS 7.5: the engine
// writes its library pair into the support folder and the statements reach the stand-in of
// the administration object through it.
#include <gtest/gtest.h>

#include <string>

#include "tests/iis/iis_test_support.h"
#include "tests/support/setup_builder.h"

namespace vornik {
namespace {

using IisSetup = test::IisStandIn;

TEST_F(IisSetup, StatementsReachTheServerThroughTheLibrary) {
  test::SetIisVersion(7, 5);
  auto setup = test::TestSetup::FromScript(
      "iis",
      "@title IIS\n"
      "Create IIS Site: Shop auto \"\" \"\" 80 \"\" 120 TRUE TRUE FALSE FALSE FALSE TRUE 10 0\n"
      "Create Virtual Folder: app \"C:\\web\\app\" FALSE TRUE FALSE FALSE TRUE FALSE \"2|ShopPool\" 1 TRUE "
      "index.htm \"\" TRUE FALSE FALSE \"\" 1\n"
      "Get IIS Site List: LIST\n"
      "If: not LIST equals Shop\n"
      "  Terminate with Exit Code: 10\n"
      "End\n"
      "Get IIS Property: FALSE \"\" 1 app AppPoolId POOL\n"
      "If: not POOL equals ShopPool\n"
      "  Terminate with Exit Code: 11\n"
      "End\n"
      "Get IIS Property: TRUE \"\" none \"\" ServerComment BAD\n"
      "If: not BAD equals \"!ERROR!\"\n"
      "  Terminate with Exit Code: 12\n"
      "End\n"
      "IIS Anonymous User: ANON\n"
      "If: not ANON equals IUSR\n"
      "  Terminate with Exit Code: 13\n"
      "End\n"
      "Terminate with Exit Code: 100\n");
  EXPECT_EQ(setup->Run("/s").exitCode, 100u);
  const std::string config = Config();
  for (const char* line : {"A\tname\tShop\n", "A\tbindingInformation\t*:80:\n", "A\tphysicalPath\tC:\\web\\app\n",
                           "A\tapplicationPool\tShopPool\n", "A\tconnectionTimeout\t00:02:00\n"})
    EXPECT_NE(config.find(line), std::string::npos) << line << config;
}

}  // namespace
}  // namespace vornik
