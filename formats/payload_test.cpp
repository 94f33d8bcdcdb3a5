#include "formats/payload.h"

#include <gtest/gtest.h>

#include "formats/text_lines.h"

namespace vornik {
namespace {

Payload SamplePayload() {
  Payload p;
  p.names = HashedList({"Set Variable", "If", "End"});
  p.keys = HashedList({"K0", "K1", "K2"});
  p.pool = HashedList({"K0", "X", "$", "K1", "A", "$DOLLAR$x", "K2"});
  p.flags = HashedList({"", "C", ""});
  p.productCode = "{12345678-AAAA-BBBB-CCCC-1234567890AB}";
  p.productTitle = "Acme Tool";
  p.pluginStatements = {"My Plug-in"};
  p.company = "Acme";
  p.contact = "support";
  p.helpLink = "http://h";
  p.updateInfoLink = "http://u";
  p.comments = "none";
  p.version = "1.2.3";
  p.webMedia = {"block1", "http://x/y"};
  p.mediaLocations = HashedList({"", "block1\\", "", "", ""});
  p.mediaMode = 2;
  p.components = {"Core", "1234567890123"};
  p.revisionCode = "{REV}";
  p.webMediaFileMap = HashedList({"arc", "a\\b.txt", "sub\\"});
  p.languageChoice = true;
  p.defaultLanguage = "English";
  p.commandHeaders = HashedList({"HDR1", "0"});
  p.buildSettings = HashedList({"SINGLEINSTANCE", "TRUE"});
  p.archiveCodePage = 1252;
  p.sourceLocations = HashedList({"main.zel*0", "main.zel*1", "inc.zel*5"});
  p.nativeProgressTotal = -9000000000LL;
  p.payloadFiles = HashedList({"a.txt", "1", "x", "NEWHEADER"});
  return p;
}

void ExpectSame(const Payload& a, const Payload& b) {
  EXPECT_EQ(a.names.Lines(), b.names.Lines());
  EXPECT_EQ(a.keys.Lines(), b.keys.Lines());
  EXPECT_EQ(a.pool.Lines(), b.pool.Lines());
  EXPECT_EQ(a.flags.Lines(), b.flags.Lines());
  EXPECT_EQ(a.productCode, b.productCode);
  EXPECT_EQ(a.productTitle, b.productTitle);
  EXPECT_EQ(a.pluginStatements, b.pluginStatements);
  EXPECT_EQ(a.company + a.contact + a.helpLink + a.updateInfoLink + a.comments + a.version,
            b.company + b.contact + b.helpLink + b.updateInfoLink + b.comments + b.version);
  EXPECT_EQ(a.webMedia, b.webMedia);
  EXPECT_EQ(a.mediaLocations.Lines(), b.mediaLocations.Lines());
  EXPECT_EQ(a.mediaMode, b.mediaMode);
  EXPECT_EQ(a.components, b.components);
  EXPECT_EQ(a.revisionCode, b.revisionCode);
  EXPECT_EQ(a.webMediaFileMap.Lines(), b.webMediaFileMap.Lines());
  EXPECT_EQ(a.languageChoice, b.languageChoice);
  EXPECT_EQ(a.defaultLanguage, b.defaultLanguage);
  EXPECT_EQ(a.commandHeaders.Lines(), b.commandHeaders.Lines());
  EXPECT_EQ(a.buildSettings.Lines(), b.buildSettings.Lines());
  EXPECT_EQ(a.archiveCodePage, b.archiveCodePage);
  EXPECT_EQ(a.sourceLocations.Lines(), b.sourceLocations.Lines());
  EXPECT_EQ(a.nativeProgressTotal, b.nativeProgressTotal);
  EXPECT_EQ(a.payloadFiles.Lines(), b.payloadFiles.Lines());
}

TEST(Payload, RoundTripsAllSections) {
  Payload p = SamplePayload();
  std::string text = SerializePayload(p);
  EXPECT_NE(text.find("\r\n$DOLLAR$\r\n"), std::string::npos);  // a lone "$" parameter is escaped
  ExpectSame(ParsePayload(text), p);
}

TEST(Payload, EmptyPayloadHasAll22Sections) {
  Payload empty;
  std::string text = SerializePayload(empty);
  // 13 lists of one "$" line, 5 single lines, 6 lines of section 8, 3 integers
  EXPECT_EQ(SplitLines(text).size(), 13u + 5u + 6u + 3u);
  ExpectSame(ParsePayload(text), empty);
}

TEST(Payload, PoolEscapesAreWholeLinesOfAnyCase) {
  std::string text = "$\r\n$\r\nK\r\n$dollar$\r\n$Wild_Dollar$\r\n$DOLLAR$x\r\nx$DOLLAR$\r\n$\r\n";
  Payload p = ParsePayload(text);
  EXPECT_EQ(p.pool.Lines(), (TextList{"K", "$", "$", "$DOLLAR$x", "x$DOLLAR$"}));
}

TEST(Payload, LanguageFlagIsOnlyExactTRUE) {
  for (auto [line, expected] : {std::pair{"TRUE", true}, {"true", false}, {"TRUE ", false}}) {
    Payload p;
    std::string text = SerializePayload(p);
    size_t at = text.find("FALSE\r\n");
    text.replace(at, 5, line);
    EXPECT_EQ(ParsePayload(text).languageChoice, expected) << line;
  }
}

TEST(Payload, LookupsAreHashedAndIgnoreCase) {
  HashedList l({"Alpha", "beta", "ALPHA"});
  EXPECT_EQ(l.IndexOf("alpha"), 0);
  EXPECT_EQ(l.IndexOf("BETA"), 1);
  EXPECT_EQ(l.IndexOf("gamma"), -1);
}

TEST(Payload, WriterRefusesWhatCannotBeReadBack) {
  Payload p;
  p.webMedia = {"$"};
  EXPECT_THROW(SerializePayload(p), PayloadError);
  p = Payload();
  p.pool = HashedList({"K", "$dollar$"});
  EXPECT_THROW(SerializePayload(p), PayloadError);
  p = Payload();
  p.productTitle = "two\r\nlines";
  EXPECT_THROW(SerializePayload(p), PayloadError);
}

TEST(Payload, TruncatedAndMalformedInputNeverCrashes) {
  std::string full = SerializePayload(SamplePayload());
  for (size_t n = 0; n <= full.size(); ++n) {
    try {
      Payload p = ParsePayload(std::string_view(full).substr(0, n));
      (void)p;
    } catch (const PayloadError&) {
      // an integer section cut in the middle of its line is fine to reject
    }
  }
  // a non-integer in an integer section is an error, not a silent zero
  std::string bad = SerializePayload(Payload());
  bad.replace(bad.find("\r\n0\r\n"), 5, "\r\nabc\r\n");
  EXPECT_THROW(ParsePayload(bad), PayloadError);
  // very long lines and every byte value
  std::string noise(1 << 20, 'x');
  for (size_t i = 0; i < noise.size(); i += 4099) noise[i] = static_cast<char>(i & 0xFF);
  try {
    ParsePayload(noise);
  } catch (const PayloadError&) {
  }
}

TEST(Payload, ReadGlobalListsDeletesTheFile) {
  std::string path = ::testing::TempDir() + "zel.tmp";
  ASSERT_TRUE(WriteFileBytes(path, SerializePayload(SamplePayload())));
  Payload p = ReadGlobalLists(path);
  EXPECT_EQ(p.productTitle, "Acme Tool");
  std::string gone;
  EXPECT_FALSE(ReadFileBytes(path, gone));
  EXPECT_THROW(ReadGlobalLists(path), PayloadError);
}

}  // namespace
}  // namespace vornik
