/*
 * Tests the setup payload format end to end. SamplePayload fills all 23 sections with values
 * picked to stress the format, and ExpectSame compares two payloads section by section through
 * their plain line lists. The tests round-trip payloads through SerializePayload and ParsePayload
 * and feed the reader truncated and noisy text. They check that ReadGlobalLists consumes its file,
 * exercise the checksum record's helpers, and check that the seal catches a changed or removed
 * byte anywhere up to its last digit.
 */
#include "formats/payload.h"

#include <gtest/gtest.h>

#include "formats/text_lines.h"

namespace vornik {
namespace {

// Each section holds values chosen to test one rule. The pool's lone "$" must be written as
// "$DOLLAR$", while "$DOLLAR$x" is not a whole-line escape and must come back unchanged. Flags
// mark statement 1 as commented out. The component size has 13 digits, and nativeProgressTotal
// lies below the 32-bit range, so section 21 must carry 64 bits.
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
  // Three record pairs cover the three name forms the header describes: an engine-named extension,
  // a data-folder path and a web block. Two values are CRC-32 and one is SHA-256.
  p.checksums = HashedList({".res", "crc32:0badf00d", "data\\a.txt", "crc32:00000001", "web\\block1.7zip",
                            "sha256:" + std::string(64, 'e')});
  return p;
}

// Compares through Lines(), so the lazily built hash indexes play no part. The six strings of
// section 8 are joined and compared in one check.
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
  EXPECT_EQ(a.checksums.Lines(), b.checksums.Lines());
}

TEST(Payload, RoundTripsAllSections) {
  Payload p = SamplePayload();
  std::string text = SerializePayload(p);
  // The search includes the CR LF on both sides, so only a whole line matches and the "$DOLLAR$x"
  // entry does not.
  EXPECT_NE(text.find("\r\n$DOLLAR$\r\n"), std::string::npos);  // a lone "$" parameter is escaped
  ExpectSame(ParsePayload(text), p);
}

TEST(Payload, EmptyPayloadHasAll23Sections) {
  Payload empty;
  std::string text = SerializePayload(empty);
  // 14 lists of one "$" line, 5 single lines, 6 lines of section 8, 3 integers
  EXPECT_EQ(SplitLines(text).size(), 14u + 5u + 6u + 3u);
  ExpectSame(ParsePayload(text), empty);
}

TEST(Payload, PoolEscapesAreWholeLinesOfAnyCase) {
  // The first two "$" lines are the empty names and keys lists. The pool runs from "K" to the
  // final "$", and the text ends there, so every later section stays empty. Both escape spellings,
  // in any letter case, read as "$", while lines that only contain an escape stay as written.
  std::string text = "$\r\n$\r\nK\r\n$dollar$\r\n$Wild_Dollar$\r\n$DOLLAR$x\r\nx$DOLLAR$\r\n$\r\n";
  Payload p = ParsePayload(text);
  EXPECT_EQ(p.pool.Lines(), (TextList{"K", "$", "$", "$DOLLAR$x", "x$DOLLAR$"}));
}

TEST(Payload, LanguageFlagIsOnlyExactTRUE) {
  // The first "FALSE" line of an empty payload is taken as section 15. Only the exact, unpadded
  // upper-case word reads back as true.
  for (auto [line, expected] : {std::pair{"TRUE", true}, {"true", false}, {"TRUE ", false}}) {
    Payload p;
    std::string text = SerializePayload(p);
    size_t at = text.find("FALSE\r\n");
    text.replace(at, 5, line);
    EXPECT_EQ(ParsePayload(text).languageChoice, expected) << line;
  }
}

TEST(Payload, LookupsAreHashedAndIgnoreCase) {
  // Two lines are equal up to case, and IndexOf gives the first of them, so "alpha" finds 0, not
  // 2.
  HashedList l({"Alpha", "beta", "ALPHA"});
  EXPECT_EQ(l.IndexOf("alpha"), 0);
  EXPECT_EQ(l.IndexOf("BETA"), 1);
  EXPECT_EQ(l.IndexOf("gamma"), -1);
}

// Each case is one the reader could not reproduce. A "$" in webMedia would end that list early.
// "$dollar$" in the pool would read back as "$", because escapes ignore case. A CR LF would split
// a single-line section.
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
  // Every prefix, from the empty text to the whole, must either parse or throw PayloadError. Any
  // other exception fails the test.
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
  // In an empty payload the first "0" line is mediaMode (section 11), because every section before
  // it is an empty string or a lone "$".
  bad.replace(bad.find("\r\n0\r\n"), 5, "\r\nabc\r\n");
  EXPECT_THROW(ParsePayload(bad), PayloadError);
  // very long lines and every byte value
  std::string noise(1 << 20, 'x');
  // Every 4099th byte takes the low byte of its own offset. This scatters line breaks, NUL and
  // high bytes across 1 MiB of 'x'.
  for (size_t i = 0; i < noise.size(); i += 4099) noise[i] = static_cast<char>(i & 0xFF);
  try {
    ParsePayload(noise);
  } catch (const PayloadError&) {
  }
}

TEST(Payload, ReadGlobalListsDeletesTheFile) {
  // After one read the file is gone, so the second ReadGlobalLists call below has nothing to read
  // and throws.
  std::string path = ::testing::TempDir() + "zel.tmp";
  ASSERT_TRUE(WriteFileBytes(path, SerializePayload(SamplePayload())));
  Payload p = ReadGlobalLists(path);
  EXPECT_EQ(p.productTitle, "Acme Tool");
  std::string gone;
  EXPECT_FALSE(ReadFileBytes(path, gone));
  EXPECT_THROW(ReadGlobalLists(path), PayloadError);
}

TEST(PayloadRecord, ChecksumsRoundTripAndAreFoundByName) {
  // The hex digits are lower case and zero-padded to eight, so 0x0badf00d keeps its leading zero.
  EXPECT_EQ(Crc32Checksum(0x0badf00d), "crc32:0badf00d");
  EXPECT_EQ(ParseCrc32Checksum("crc32:0badf00d"), 0x0badf00du);
  Sha256Digest d{};
  for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t(i * 9);
  EXPECT_EQ(ParseSha256Checksum(Sha256Checksum(d)), d);
  // a digit that is no lower-case hexadecimal digit, a length off by one, another method
  for (const char* bad : {"crc32:0BADF00D", "crc32:0badf00", "crc32:0badf00d0", "sha256:0badf00d", "0badf00d", ""})
    EXPECT_FALSE(ParseCrc32Checksum(bad)) << bad;
  // One digit short of the 64 that a SHA-256 value needs, so it is rejected.
  EXPECT_FALSE(ParseSha256Checksum("sha256:" + std::string(63, 'a')));
  Payload p = SamplePayload();
  // The lookup folds the case of the name. A name that is absent from the record gives an empty
  // string.
  EXPECT_EQ(RecordedChecksum(p, "DATA\\A.TXT"), "crc32:00000001");
  EXPECT_EQ(RecordedChecksum(p, "data\\b.txt"), "");
  EXPECT_EQ(RecordedChecksum(p, "crc32:0badf00d"), "") << "a value is never a name";
}

TEST(PayloadSeal, ASealedPayloadReadsAsBeforeAndIsSound) {
  const std::string text = SerializePayload(SamplePayload());
  // The seal is only appended, so the first text.size() bytes stay identical to the unsealed text.
  const std::string sealed = SealPayload(text);
  EXPECT_EQ(sealed.substr(0, text.size()), text);
  // rfind, searching back from text.size(), finds "$CRC32:" exactly where the unsealed text ended.
  EXPECT_EQ(sealed.rfind("$CRC32:", text.size()), text.size());
  EXPECT_EQ(CheckPayloadSeal(sealed), PayloadSeal::kSound);
  // The sealed text parses to the same payload, so the seal line does not leak into any section.
  ExpectSame(ParsePayload(sealed), SamplePayload());
  // what follows the seal (a signature that signing appended to the program) is not the payload's
  EXPECT_EQ(CheckPayloadSeal(sealed + std::string("\0\x30\x82 certificate $\r\n", 17)), PayloadSeal::kSound);
}

TEST(PayloadSeal, APayloadWithoutItsRecordOrSealIsMissingOne) {
  const std::string text = SerializePayload(SamplePayload());
  EXPECT_EQ(CheckPayloadSeal(text), PayloadSeal::kMissing);
  // the 22 sections of an older builder, sealed or not: the record is not there
  const std::string older = text.substr(0, text.rfind("$\r\n", text.size() - 4) + 3);
  // older ends at the "$" that closes section 22. Searching back from four bytes before the end
  // skips the final "$\r\n" of section 23 and finds the one after "NEWHEADER".
  EXPECT_EQ(CheckPayloadSeal(older), PayloadSeal::kMissing);
  // a seal line where the record should stand is no seal of a whole payload
  EXPECT_EQ(CheckPayloadSeal(SealPayload(older)), PayloadSeal::kMissing);
  // An empty text counts as missing, not broken.
  EXPECT_EQ(CheckPayloadSeal(""), PayloadSeal::kMissing);
  const std::string sealed = SealPayload(text);
  // n stops three bytes short of the end, so each prefix lacks at least the seal's last digit.
  for (size_t n = 0; n + 2 < sealed.size(); ++n)
    EXPECT_NE(CheckPayloadSeal(std::string_view(sealed).substr(0, n)), PayloadSeal::kSound) << n;
}

TEST(PayloadSeal, DamageAtEveryByteIsFound) {
  // up to the seal's last digit: one byte changed in any way a disk or a download changes it
  const std::string sealed = SealPayload(SerializePayload(SamplePayload()));
  const size_t end = sealed.size() - 2;  // the line break after the seal ends no payload data
  // Each byte up to the seal's last digit is flipped with four masks: the lowest bit, the ASCII
  // case bit, the top bit and all bits. The same byte is also removed in a separate copy, and no
  // variant may check as sound.
  for (size_t at = 0; at < end; ++at) {
    for (unsigned char mask : {0x01, 0x20, 0x80, 0xFF}) {
      std::string damaged = sealed;
      damaged[at] = char(damaged[at] ^ mask);
      ASSERT_NE(CheckPayloadSeal(damaged), PayloadSeal::kSound) << "byte " << at << " mask " << int(mask);
    }
    std::string cut = sealed;
    cut.erase(at, 1);
    ASSERT_NE(CheckPayloadSeal(cut), PayloadSeal::kSound) << "byte " << at << " removed";
  }
}

}  // namespace
}  // namespace vornik
