// The engine's start-up under Wine: exit codes, the support folder, the payload split and
// the trace log.
#include <gtest/gtest.h>

#include "builder/append.h"
#include "formats/message_file.h"
#include "tests/support/setup_builder.h"
#include "formats/payload.h"
#include "formats/text.h"
#include "formats/text_lines.h"
#include "tests/support/win_test.h"

namespace vornik {
namespace {

using test::BuildFile;
using test::RunOptions;
using test::RunProgram;
using test::ScratchFolder;

const TextList kUpToStubSize = {"<Vornik>", "    <SupportDir>", "    </SupportDir>", "  <SetupSplash>",
                                "    <StubSize>"};

Payload SmallPayload() {
  Payload p;
  p.names = HashedList({"Comment"});
  p.keys = HashedList({"{K0}"});
  p.pool = HashedList({"{K0}", "hello"});
  p.flags = HashedList({""});
  p.productTitle = "Boot Test";
  p.sourceLocations = HashedList({"boot.zel*0"});
  return p;
}

}  // namespace

Payload SmallPayloadForTexts() { return SmallPayload(); }

namespace {

class Bootstrap : public ::testing::Test {
 protected:
  Bootstrap() : dir_("bootstrap") {
    CreateDirectoryA((dir_ / "tmp").c_str(), nullptr);
    options_.env = {{"TMP", dir_ / "tmp"}, {"TEMP", dir_ / "tmp"}};
  }
  // The engine with `payload` appended (or bare when empty) as setup.exe.
  void MakeSetup(const std::string& payloadText) {
    std::string engine;
    ASSERT_TRUE(ReadFileBytes(BuildFile("engine/zelstub.exe"), engine));
    std::string exe = payloadText.empty() ? engine : AppendPayload(engine, payloadText);
    ASSERT_TRUE(WriteFileBytes(setup(), exe));
  }
  std::string setup() const { return dir_ / "setup.exe"; }
  std::string temp() const { return dir_ / "tmp\\"; }
  test::RunResult Run(const std::string& args) { return RunProgram("\"" + setup() + "\" " + args, options_); }

  ScratchFolder dir_;
  RunOptions options_;
};

TEST_F(Bootstrap, WithoutPayloadExits13AndTracesUpToStubSize) {
  MakeSetup("");
  std::string log = dir_ / "trace.log";
  ASSERT_TRUE(WriteFileBytes(log, "old content that the first write truncates"));
  EXPECT_EQ(Run("/s /l=" + log).exitCode, 13u);
  std::string raw;
  TextList expected = kUpToStubSize;
  expected.push_back("    <ExitCode>13: For internal use only</ExitCode>");
  EXPECT_EQ(test::ReadUtf16Lines(log, &raw), expected);
  // UTF-16LE, CR LF, no byte-order mark
  ASSERT_GE(raw.size(), 4u);
  EXPECT_EQ(raw.substr(0, 4), std::string("<\0V\0", 4));
  EXPECT_EQ(raw.substr(raw.size() - 4), std::string("\r\0\n\0", 4));
  // a stopped run leaves nothing behind
  EXPECT_EQ(GetFileAttributesA((temp() + "zel1").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Bootstrap, WithoutPayloadShowsForInternalUseOnlyWhenNotSilent) {
  MakeSetup("");
  test::AnsweredBox box = test::AnswerMessageBox(test::StartProgram("\"" + setup() + "\"", options_));
  EXPECT_EQ(box.text, "For internal use only");
  EXPECT_EQ(box.caption, "Vornik Wizard");
  EXPECT_EQ(box.exitCode, 13u);
}

TEST_F(Bootstrap, PayloadWithoutArchiveExits14AfterReadingTheLists) {
  MakeSetup(SealPayload(SerializePayload(SmallPayload())));
  std::string log = dir_ / "Trace.LOG";
  // option values are lower-cased, and only the first trace option counts
  EXPECT_EQ(Run("/s /L=" + log + " -l=" + (dir_ / "second.log")).exitCode, 14u);
  TextList expected = kUpToStubSize;
  for (const char* l :
       {"    </StubSize>", "    <StubData>", "    </StubData>", "    <GlobalLists>", "    </GlobalLists>",
        "    <ExtractArchive>", "    <ExitCode>14: Setup resource not found</ExitCode>"})
    expected.push_back(l);
  EXPECT_EQ(test::ReadUtf16Lines(log), expected);
  WIN32_FIND_DATAA fd;
  HANDLE f = FindFirstFileA(log.c_str(), &fd);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  FindClose(f);
  EXPECT_STREQ(fd.cFileName, "trace.log");
  EXPECT_EQ(GetFileAttributesA((dir_ / "second.log").c_str()), INVALID_FILE_ATTRIBUTES);
  // the payload copy is gone once read
  EXPECT_EQ(GetFileAttributesA((temp() + "zel.tmp").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Bootstrap, SupportFolderNumberSkipsFoldersButNotFiles) {
  auto built = test::TestSetup::FromScript(
      "bootstrap-number", "If: SUPPORTDIR contains \\zel$N$\\\n  Terminate with Exit Code: 100\nEnd\n");
  const std::string tmp = built->Temp();
  ASSERT_TRUE(WriteFileBytes(tmp + "zel1", "a file does not block N = 1"));
  CreateDirectoryA((tmp + "zel2").c_str(), nullptr);
  // zel1 is a file: the engine cannot create a folder of that name, which still counts as
  // N = 1; the support archive cannot be unpacked there, and the file is left alone
  EXPECT_EQ(built->Run("/s N=1").exitCode, 15u);
  std::string content;
  EXPECT_TRUE(ReadFileBytes(tmp + "zel1", content));
  EXPECT_EQ(content, "a file does not block N = 1");
  DeleteFileA((tmp + "zel1").c_str());
  CreateDirectoryA((tmp + "zel1").c_str(), nullptr);
  EXPECT_EQ(built->Run("/s N=3").exitCode, 100u);
  EXPECT_EQ(GetFileAttributesA((tmp + "zel3").c_str()), INVALID_FILE_ATTRIBUTES) << "removed at the end";
}

TEST_F(Bootstrap, MalformedPayloadExits11AndRemovesTheSupportFolder) {
  std::string text = SerializePayload(SmallPayload());
  text.replace(text.find("\r\n0\r\n"), 5, "\r\nnot a number\r\n");
  MakeSetup(SealPayload(text));  // sound as a file, wrong as a payload
  std::string log = dir_ / "t.log";
  EXPECT_EQ(Run("/s /l=" + log).exitCode, 11u);
  TextList lines = test::ReadUtf16Lines(log);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(TextList(lines.end() - 4, lines.end() - 1),
            (TextList{"  <CachedSupportDir>", "  </CachedSupportDir>", "</Vornik>"}));
  EXPECT_EQ(lines.back().rfind("    <ExitCode>11: Runtime error in install: ", 0), 0u) << lines.back();
  EXPECT_EQ(GetFileAttributesA((temp() + "zel1").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Bootstrap, PayloadsThatEndEarlyOrHoldAnyBytesNeverCrash) {
  // none carries a sound seal: each is a damaged setup, found before its lists are read
  std::string full = SealPayload(SerializePayload(SmallPayload()));
  std::string noise;
  for (int i = 0; i < 70000; ++i) noise.push_back(static_cast<char>((i * 131) & 0xFF));
  for (const std::string& payload :
       {full.substr(0, full.size() / 2), std::string("\x00\x01\xFF", 3), noise, SerializePayload(SmallPayload())}) {
    MakeSetup(payload);
    EXPECT_EQ(Run("/s").exitCode, 1603u);
    EXPECT_EQ(GetFileAttributesA((temp() + "zel.tmp").c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

}  // namespace
}  // namespace vornik

namespace vornik {
namespace {

TEST(EngineTexts, ComeFromTheMessageFileAppendedToTheArchiveLibrary) {
  // a first block and an entry for the user's language (English here); the entry wins
  MessageFile texts;
  texts.defaults.assign(kEngineTextCount, "first block");
  texts.entries.push_back({"German", TextList(kEngineTextCount, "deutsch")});
  TextList english(kEngineTextCount, "");
  english[1] = "The setup's resource file is missing";  // line 2
  english[22] = "Acme Wizard";                         // line 23: the initialisation caption
  texts.entries.push_back({"English", english});
  Payload p = SmallPayloadForTexts();
  auto setup = test::TestSetup::FromPayload("texts", p, SerializeMessageFile(texts));
  DeleteFileA((setup->Folder() + "setup.res").c_str());
  test::AnsweredBox box = test::AnswerMessageBox(setup->Start(""));
  EXPECT_EQ(box.text, "The setup's resource file is missing");
  EXPECT_EQ(box.exitCode, 14u);
  // the message file was cut into the temporary folder and deleted again
  EXPECT_EQ(GetFileAttributesA((setup->Temp() + "lang.loc").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(ResourcePath, PackageFilesAreCopiedIntoTheSupportFolder) {
  // the script keeps the run alive until the copies can be seen, then ends
  auto setup = test::TestSetup::FromScript("msi", "@title Msi\nWhile: SUPPORTDIR defined\nWend\n", {}, {},
                                           {{".msi", "package"}, {".msp", "patch"}});
  SetFileAttributesA((setup->Folder() + "setup.msi").c_str(), FILE_ATTRIBUTE_READONLY);
  HANDLE process = setup->Start("/s");
  ASSERT_NE(process, nullptr);
  std::string copy = setup->Temp() + "zel1\\setup.msi";
  // the copies are made one after the other, while this test already looks
  std::string msi, msp;
  for (int i = 0; i < 400; ++i) {
    msi.clear();
    msp.clear();
    if (ReadFileBytes(copy, msi) && ReadFileBytes(setup->Temp() + "zel1\\setup.msp", msp) && msi == "package" &&
        msp == "patch")
      break;
    Sleep(25);
  }
  EXPECT_EQ(msi, "package");
  EXPECT_EQ(msp, "patch");
  EXPECT_EQ(GetFileAttributesA(copy.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);  // normal attributes
  TerminateProcess(process, 0);
  WaitForSingleObject(process, 10000);
  CloseHandle(process);
  SetFileAttributesA((setup->Folder() + "setup.msi").c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace vornik

namespace vornik {
namespace {

TEST(ExtractArchive, ADamagedSupportArchiveEndsWith15) {
  Payload p = SmallPayloadForTexts();
  auto setup = test::TestSetup::FromPayload("damaged", p);
  std::string res;
  ASSERT_TRUE(ReadFileBytes(setup->Folder() + "setup.res", res));
  ASSERT_TRUE(WriteFileBytes(setup->Folder() + "setup.res", res.substr(0, res.size() / 2)));
  test::AnsweredBox box = test::AnswerMessageBox(setup->Start(""));
  // found by its checksum before zel.lib is asked to unpack it
  const std::string damage = "Setup resource decompression failure: \"" + setup->Folder() +
                             "setup.res\" does not match the checksum recorded when the setup was built";
  EXPECT_EQ(box.text, damage);
  EXPECT_EQ(box.exitCode, 15u);
  TextList trace = setup->Trace();
  ASSERT_GE(trace.size(), 3u);
  EXPECT_EQ(trace[trace.size() - 3], "    <ExtractArchive>");
  EXPECT_EQ(trace[trace.size() - 2], "      <Checksum>" + damage + "</Checksum>");
  EXPECT_EQ(trace.back(), "    <ExitCode>15: " + damage + "</ExitCode>");
  // a stopped run leaves nothing behind
  EXPECT_EQ(GetFileAttributesA((setup->Temp() + "zel1").c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace vornik

namespace vornik {
namespace {

// The trace log's missing folders are made, at every level; a log that cannot be written at
// all is reported on the standard error stream, and the run keeps its own exit code.
TEST(TraceLog, MakesItsMissingFoldersAndReportsALogItCannotWrite) {
  auto setup = test::TestSetup::FromScript("trace-folders", "Terminate with Exit Code: 1234\n");
  RunOptions options;
  options.env = {{"TMP", setup->Temp()}, {"TEMP", setup->Temp()}};
  const std::string nested = setup->Scratch() + "logs\\new\\deeper\\run.log";
  EXPECT_EQ(RunProgram("\"" + setup->Exe() + "\" /s \"/l=" + nested + "\"", options).exitCode, 1234u);
  TextList lines = test::ReadUtf16Lines(nested);
  ASSERT_FALSE(lines.empty()) << nested;
  EXPECT_EQ(lines.front(), "<Vornik>");
  EXPECT_EQ(lines.back(), "</Vornik>");

  // below a file no folder can be made
  ASSERT_TRUE(WriteFileBytes(setup->Scratch() + "file", "a file, not a folder"));
  const std::string impossible = setup->Scratch() + "file\\sub\\run.log";
  options.errorFile = setup->Scratch() + "errors.txt";
  EXPECT_EQ(RunProgram("\"" + setup->Exe() + "\" /s \"/l=" + impossible + "\"", options).exitCode, 1234u);
  std::string errors;
  ASSERT_TRUE(ReadFileBytes(options.errorFile, errors));
  // option values are lower-cased; reported once, not once per line
  const std::string report = "the trace log \"" + ToLowerAZ(impossible) + "\" cannot be written (";
  EXPECT_EQ(errors.find(report), 0u) << errors;
  EXPECT_EQ(errors.find(report, 1), std::string::npos) << errors;
  EXPECT_NE(errors.find("); the setup runs on without it\r\n"), std::string::npos) << errors;
}

}  // namespace
}  // namespace vornik
