// A whole setup with the default wizard pages, driven under Wine through window messages as a
// user would: the pages go forward and back, the choices made on them (the folder, a
// component left out, the licence accepted) are what the installation does, and a Cancel
// ends the setup without a change to the machine.
#include <windows.h>
// (after windows.h)
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/native_test_util.h"
#include "tests/support/setup_builder.h"
#include "tests/support/wizard_user.h"

namespace vornik {
namespace {

using namespace native_test;
using test::ControlText;
using test::TestSetup;

constexpr char kTitle[] = "VornikWizard";
constexpr char kProduct[] = "{6C6C6C6C-3333-4000-8000-000000000001}";
constexpr char kRevision[] = "{6C6C6C6C-3333-4000-8000-000000000002}";
constexpr int kProgramFiles = 240, kSampleFiles = 60;

// The wizard of a product with two components; the installation runs on the progress page.
// Exit codes: 100 installed, 2 cancelled in the wizard, 3 the installation did not complete
// (a cancelled installation ends the script on its exit path instead).
const char kScript[] =
    "@title VornikWizard\n@product-code {6C6C6C6C-3333-4000-8000-000000000001}\n"
    "@revision-code {6C6C6C6C-3333-4000-8000-000000000002}\n@company Pellory\n@version 1.0.0\n"
    "Set Variable: NATIVE_ENGINE TRUE\n"
    "Define Component: Program TRUE \"The program\"\n"
    "Define Component: Samples TRUE \"The samples\"\n"
    "Wizard Loop\n"
    "  Display Dialog: Welcome PAGE TRUE\n"
    "  Display Dialog: Licence PAGE TRUE\n"
    "  Display Dialog: Destination PAGE TRUE\n"
    "  Display Dialog: Components PAGE TRUE\n"
    "  Display Dialog: Ready PAGE TRUE\n"
    "End\n"
    "If: PAGE equals CANCEL\n  Terminate with Exit Code: 2\nEnd\n"
    "Display Dialog: Progress \"\" FALSE\n"
    "Get Component State: Program PROGRAM\n"
    "If: PROGRAM equals TRUE\n  Install Files: program to $TARGETDIR$ recursive\nEnd\n"
    "Get Component State: Samples SAMPLES\n"
    "If: SAMPLES equals TRUE\n  Install Files: samples to $TARGETDIR$samples recursive\nEnd\n"
    "Apply Changes: \"\" INSTALLED TRUE FALSE\n"
    "Hide Dialog\n"
    "If: not INSTALLED equals COMPLETE\n  Terminate with Exit Code: 3\nEnd\n"
    "Wizard Loop\n  Display Dialog: Finish PAGE TRUE\nEnd\n"
    "Terminate with Exit Code: 100\n";

std::vector<SourceFile> Payload(int programFiles) {
  std::vector<SourceFile> files;
  for (int i = 0; i < programFiles; ++i)
    files.push_back({"program\\part" + std::to_string(i % 4) + "\\p" + std::to_string(i) + ".txt",
                     "program file " + std::to_string(i)});
  for (int i = 0; i < kSampleFiles; ++i)
    files.push_back({"samples\\s" + std::to_string(i) + ".txt", "sample " + std::to_string(i)});
  return files;
}

std::string Licence() {
  std::string text;
  for (int i = 1; i <= 200; ++i) text += "Licence line " + std::to_string(i) + "\r\n";
  return text;
}

// The files below a folder, by their paths relative to it (sorted).
void ListFiles(const std::string& folder, const std::string& prefix, std::vector<std::string>& out) {
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((folder + "*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      ListFiles(folder + name + "\\", prefix + name + "\\", out);
    else
      out.push_back(prefix + name);
  } while (FindNextFileA(h, &found));
  FindClose(h);
}

std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> files;
  ListFiles(folder, "", files);
  std::sort(files.begin(), files.end());
  return files;
}

// A size below 1 MB as the pages show it: "12,345 bytes".
std::string Bytes(size_t n) {
  std::string digits = std::to_string(n), grouped;
  for (size_t k = 0; k < digits.size(); ++k) {
    if (k > 0 && (digits.size() - k) % 3 == 0) grouped += ',';
    grouped += digits[k];
  }
  return grouped + " bytes";
}

size_t PayloadBytes(const std::vector<SourceFile>& files, const std::string& folder) {
  size_t total = 0;
  for (const SourceFile& f : files)
    if (f.first.compare(0, folder.size(), folder) == 0) total += f.second.size();
  return total;
}

// A setup of the wizard run interactively, and the user at its windows.
class Wizard : public ::testing::Test, public test::WizardUser {
 protected:
  void SetUp() override { ForgetRegistration(kTitle, kProduct); }
  void Start(int programFiles = kProgramFiles) {
    setup_ = TestSetup::FromScript("wizard", kScript, Payload(programFiles), {{"license.txt", Licence()}});
    cache_ = setup_->Temp() + "cache";  // no backslash before the closing quote
    chosen_ = setup_->Temp() + "chosen\\";
    process_ = setup_->Start("\"OVERRIDECACHE=" + cache_ + "\"");
    ASSERT_NE(process_, nullptr);
  }
  void TearDown() override {
    if (process_) {
      if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 999);
      CloseHandle(process_);
    }
    ForgetRegistration(kTitle, kProduct);
  }

  DWORD ExitCode() {
    if (WaitForSingleObject(process_, 60000) != WAIT_OBJECT_0) TerminateProcess(process_, 999);
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
  }
  bool Registered() {
    return RegString(HKEY_LOCAL_MACHINE, kUninstall + kTitle, "DisplayName") == kTitle ||
           RegString(HKEY_LOCAL_MACHINE, kIdent + kProduct, "") != "<no key>";
  }

  std::unique_ptr<TestSetup> setup_;
  std::string cache_, proposed_, chosen_;
};

const char kWelcome[] = "Welcome to the VornikWizard Setup Wizard";
const char kLicence[] = "Licence Agreement";
const char kDestination[] = "Choose Install Location";
const char kComponents[] = "Choose Components";
const char kReady[] = "Ready to Install";
const char kFinish[] = "Completing the VornikWizard Setup Wizard";

TEST_F(Wizard, InstallsWhatThePagesChose) {
  Start();
  // the licence: Next only once accepted, accepting only once read to the end
  HWND page = NextFrom(kWelcome, kLicence);
  ASSERT_NE(page, nullptr);
  HWND accept = Child(page, "I &accept the terms of the licence agreement", "Button");
  HWND next = Child(page, "&Next >", "Button");
  HWND memo = Child(page, "", "Edit");
  ASSERT_TRUE(accept && next && memo);
  EXPECT_NE(ControlText(memo).find("Licence line 200"), std::string::npos);
  EXPECT_FALSE(IsWindowEnabled(accept));
  EXPECT_FALSE(IsWindowEnabled(next));
  // back to the welcome page and forward again: the licence is still to be read
  ASSERT_TRUE(Next(page, "< &Back"));
  page = NextFrom(kWelcome, kLicence);
  ASSERT_NE(page, nullptr);
  ReadAndAccept(page);
  EXPECT_TRUE(IsWindowEnabled(accept));
  EXPECT_EQ(SendMessageA(accept, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_TRUE(IsWindowEnabled(next));
  ASSERT_TRUE(Next(page));

  // the destination: the space the files need, the proposed folder, changed
  const size_t programBytes = PayloadBytes(Payload(kProgramFiles), "program\\"),
               sampleBytes = PayloadBytes(Payload(kProgramFiles), "samples\\");
  page = WaitForPage(kDestination);
  ASSERT_NE(page, nullptr);
  EXPECT_NE(Child(page, Bytes(programBytes + sampleBytes)), nullptr) << Bytes(programBytes + sampleBytes);
  HWND folder = Child(page, "", "Edit");
  ASSERT_NE(folder, nullptr);
  proposed_ = ControlText(folder);
  EXPECT_NE(proposed_.find("\\VornikWizard\\"), std::string::npos) << proposed_;
  SendMessageA(folder, WM_SETTEXT, 0, LPARAM(chosen_.c_str()));
  ASSERT_TRUE(Next(page));

  // the components: the samples left out (their node selected and its box toggled by the space bar)
  page = WaitForPage(kComponents);
  ASSERT_NE(page, nullptr);
  HWND tree = Child(page, "", "SysTreeView32");
  ASSERT_NE(tree, nullptr);
  LRESULT program = SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0);
  LRESULT samples = SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, program);
  ASSERT_TRUE(program && samples);
  auto checked = [&](LRESULT node) {
    return (SendMessageA(tree, TVM_GETITEMSTATE, WPARAM(node), TVIS_STATEIMAGEMASK) >> 12) == 2;
  };
  EXPECT_TRUE(checked(program));
  EXPECT_TRUE(checked(samples));
  SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, samples);
  PostMessageA(tree, WM_KEYDOWN, VK_SPACE, 0);
  PostMessageA(tree, WM_KEYUP, VK_SPACE, 0);
  samples = SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  for (int i = 0; i < 200 && checked(samples); ++i) Sleep(20);
  EXPECT_FALSE(checked(samples));
  // the space the selection needs follows it
  for (int i = 0; i < 200 && !Child(page, Bytes(programBytes)); ++i) Sleep(20);
  EXPECT_NE(Child(page, Bytes(programBytes)), nullptr) << Bytes(programBytes);
  ASSERT_TRUE(Next(page));

  // ready: back to the destination (the chosen folder kept), then forward to install
  page = WaitForPage(kReady);
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(Next(page, "< &Back"));
  page = WaitForPage(kComponents);
  ASSERT_NE(page, nullptr);
  tree = Child(page, "", "SysTreeView32");
  EXPECT_FALSE(
      checked(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0))));
  ASSERT_TRUE(Next(page, "< &Back"));
  page = WaitForPage(kDestination);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(ControlText(Child(page, "", "Edit")), chosen_);
  ASSERT_NE(page = NextFrom(kDestination, kComponents), nullptr);
  ASSERT_NE(page = NextFrom(kComponents, kReady), nullptr);
  ASSERT_TRUE(Next(page, "&Install"));

  page = WaitForPage(kFinish);
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(Next(page, "&Finish"));
  ASSERT_EQ(ExitCode(), 100u);

  // the program's files in the chosen folder, the samples' nowhere, the proposed folder untouched
  std::vector<std::string> expected;
  for (int i = 0; i < kProgramFiles; ++i)
    expected.push_back("part" + std::to_string(i % 4) + "\\p" + std::to_string(i) + ".txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FilesBelow(chosen_), expected);
  EXPECT_EQ(Read(chosen_ + "part3\\p7.txt"), "program file 7");
  EXPECT_FALSE(Exists(chosen_ + "samples"));
  EXPECT_FALSE(Exists(proposed_));
  // registered where it was installed
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstall + kTitle, "DisplayName"), kTitle);
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstall + kTitle, "InstallLocation"), chosen_);
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kIdent + kProduct, ""), cache_ + "\\" + kRevision + "\\");
}

TEST_F(Wizard, CancelOnAnEarlyPageEndsWithoutAChange) {
  Start();
  HWND page = NextFrom(kWelcome, kLicence);
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(CancelAt(page));
  EXPECT_EQ(ExitCode(), 2u);
  EXPECT_FALSE(Exists(cache_));
  EXPECT_FALSE(Registered());
}

TEST_F(Wizard, CancelDuringTheInstallationRollsItBack) {
  Start(3000);
  // the pages passed straight on, into the chosen folder
  for (const char* title : {kWelcome, kLicence, kDestination, kComponents, kReady}) {
    HWND page = WaitForPage(title);
    ASSERT_NE(page, nullptr) << title;
    if (title == kLicence) ReadAndAccept(page);
    if (title == kDestination) SendMessageA(Child(page, "", "Edit"), WM_SETTEXT, 0, LPARAM(chosen_.c_str()));
    ASSERT_TRUE(Next(page, title == kReady ? "&Install" : "&Next >")) << title;
  }
  // Cancel once the first files are written
  HWND page = WaitForPage("Installing");
  ASSERT_NE(page, nullptr);
  for (int i = 0; i < 1500 && !Exists(chosen_ + "part0\\p0.txt"); ++i) Sleep(10);
  ASSERT_TRUE(Exists(chosen_ + "part0\\p0.txt"));
  // the page follows the installation's progress
  HWND bar = Child(page, "", "msctls_progress32");
  ASSERT_NE(bar, nullptr);
  for (int i = 0; i < 300 && SendMessageA(bar, PBM_GETPOS, 0, 0) <= 0; ++i) Sleep(10);
  EXPECT_GT(SendMessageA(bar, PBM_GETPOS, 0, 0), 0);
  ASSERT_TRUE(CancelAt(page));
  // the setup tells that it was cancelled
  HWND box = test::WaitForMessageBox(GetProcessId(process_), 30000);
  ASSERT_NE(box, nullptr);
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(GetDlgItem(box, IDOK)));
  // the installation rolled back, and the script ended on its exit path, before its own
  // ends: the exit code of a setup the user cancelled, and the trace says so
  EXPECT_EQ(ExitCode(), 1602u);
  TextList trace = setup_->Trace();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "      </NATIVE ROLLBACK>"), trace.end());
  EXPECT_NE(std::find(trace.begin(), trace.end(), "    <ExitCode>1602: the user cancelled the setup</ExitCode>"),
            trace.end());
  EXPECT_FALSE(Exists(chosen_)) << FilesBelow(chosen_).size() << " files left";
  EXPECT_FALSE(Registered());
}

// The demo setup of the source tree is this same wizard: its welcome page, its own licence,
// the space its files need, and a Cancel that ends it with the exit code of a cancelled
// setup, nothing installed.
TEST_F(Wizard, TheDemoShowsTheWizard) {
  auto source = [](const std::string& path) {
    std::string text;
    EXPECT_TRUE(ReadFileBytes(test::WinePath(ZEL_SOURCE_DIR "/examples/demo/" + path), text)) << path;
    return text;
  };
  setup_ = TestSetup::FromScript("demo", source("setup.zel"),
                                 {{"finish.zel", source("finish.zel")},
                                  {"payload\\readme.txt", source("payload/readme.txt")},
                                  {"payload\\docs\\notes.txt", source("payload/docs/notes.txt")}},
                                 {{"license.txt", source("support/license.txt")}});
  cache_ = setup_->Temp() + "cache";
  process_ = setup_->Start("\"OVERRIDECACHE=" + cache_ + "\"");
  ASSERT_NE(process_, nullptr);
  HWND page = NextFrom("Welcome to the Mirrowen Setup Wizard", kLicence);
  ASSERT_NE(page, nullptr);
  EXPECT_NE(ControlText(Child(page, "", "Edit")).find("MIRROWEN LICENCE AGREEMENT"), std::string::npos);
  ReadAndAccept(page);
  ASSERT_TRUE(Next(page));
  // the demo has no components: the space required is that of the files it installs
  page = WaitForPage(kDestination);
  ASSERT_NE(page, nullptr);
  const std::string needed = Bytes(source("payload/readme.txt").size() + source("payload/docs/notes.txt").size());
  EXPECT_NE(Child(page, needed), nullptr) << needed;
  ASSERT_TRUE(CancelAt(page));
  EXPECT_EQ(ExitCode(), 1602u);
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstall + "Mirrowen", "DisplayName"), "<no key>");
  // no engine cached (the state file of the persistent variables is written at every exit)
  EXPECT_FALSE(Exists(cache_ + "\\{3D0C7E51-9A2B-4F64-8B1D-5E2A7C90F414}\\setup.exe"));
}

// The Finish page's launch box: shown when the script sets RUNAPP to a program, which Finish
// then starts (here the test program, which writes its arguments into a mark file).
class FinishPage : public ::testing::Test, public test::WizardUser {
 protected:
  // `runApp`: the program and its arguments for RUNAPP, none when empty.
  void Build(bool runApp) {
    std::string script = "@title VornikFinish\n";
    if (runApp) {
      program_ = test::BuildFile("tests/e2e/vornik_test_program.exe");
      script += "Set Variable: RUNAPP \"\"\"" + program_ + "\"\" args \"\"$TEMPDIR$launched.txt\"\" finished\"\n";
    }
    script += "Wizard Loop\n  Display Dialog: Finish PAGE TRUE\nEnd\nTerminate with Exit Code: 100\n";
    setup_ = TestSetup::FromScript("finish", script);
    mark_ = setup_->Temp() + "launched.txt";
  }
  void TearDown() override {
    if (process_) {
      if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 999);
      CloseHandle(process_);
    }
  }
  // Shows the Finish page and presses Finish; whether its launch box was on screen, checked.
  bool Finish(bool* checked = nullptr) {
    process_ = setup_->Start("");
    HWND page = WaitForPage("Completing the VornikFinish Setup Wizard");
    EXPECT_NE(page, nullptr);
    if (!page) return false;
    HWND box = Child(page, "&Launch VornikFinish", "Button");
    EXPECT_NE(box, nullptr);
    bool shown = box && IsWindowVisible(box);
    if (checked) *checked = box && SendMessageA(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
    EXPECT_TRUE(Next(page, "&Finish"));
    return shown;
  }
  DWORD ExitCode() {
    if (WaitForSingleObject(process_, 60000) != WAIT_OBJECT_0) TerminateProcess(process_, 999);
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
  }
  std::vector<std::string> RunAppLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : setup_->Trace())
      if (line.find("<RunApp>") != std::string::npos) lines.push_back(line);
    return lines;
  }

  std::unique_ptr<TestSetup> setup_;
  std::string program_, mark_;
};

TEST_F(FinishPage, WithoutAProgramInRunAppTheLaunchBoxStaysHidden) {
  Build(false);
  EXPECT_FALSE(Finish());
  EXPECT_EQ(ExitCode(), 100u);
  EXPECT_TRUE(RunAppLines().empty());
}

TEST_F(FinishPage, FinishStartsTheProgramThatRunAppNames) {
  Build(true);
  bool checked = false;
  EXPECT_TRUE(Finish(&checked));
  EXPECT_TRUE(checked);
  EXPECT_EQ(ExitCode(), 100u);
  std::string mark;
  for (int i = 0; i < 300 && (!ReadFileBytes(mark_, mark) || mark.find("[finished]") == std::string::npos); ++i)
    Sleep(100);
  // in its own folder, with its arguments
  EXPECT_EQ(mark.substr(0, mark.find('\n')), "cwd=" + ExcludeTrailingBackslash(ExtractFilePath(program_)));
  EXPECT_NE(mark.find("\n[finished]\n"), std::string::npos) << mark;
  std::vector<std::string> lines = RunAppLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("    <RunApp>started", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(": " + program_ + " args \""), std::string::npos) << lines[0];
}

TEST_F(FinishPage, ASilentRunStartsNothing) {
  Build(true);
  EXPECT_EQ(setup_->Run("/s").exitCode, 100u);
  EXPECT_TRUE(RunAppLines().empty());
  EXPECT_FALSE(Exists(mark_));
}

}  // namespace
}  // namespace vornik
