// Web media in built setups under Wine: blocks downloaded from a loopback server of the test,
// resumed, retried through the retry windows, extracted into the engine cache and marked.
#include "builder/web_media.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "builder/compiler.h"
#include "engine/media/retry_windows.h"
#include "formats/text_lines.h"
#include "tests/support/http_server.h"
#include "tests/support/setup_builder.h"

namespace vornik {
namespace {

using test::LoopbackHttpServer;
using test::Misbehaviour;

const char kRevision[] = "{7E7E7E7E-2222-4000-8000-000000000002}";

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = char(rng());
  return s;
}

const std::vector<std::pair<std::string, std::string>>& Files() {
  static const std::vector<std::pair<std::string, std::string>> files = {
      {"app\\readme.txt", "hello from the web"}, {"app\\sub\\big.bin", RandomBytes(3 << 20, 7)}};
  return files;
}

// The script: the block's URLs as given, its files installed natively; exit code 100 when
// installed, 50 when the fetch failed and the script went on.
std::string Script(const std::string& urls, const std::string& extra = "") {
  return "@title WebTest\n"
         "@product-code {7E7E7E7E-2222-4000-8000-000000000001}\n"
         "@revision-code " +
         std::string(kRevision) +
         "\n"
         "Set Variable: NATIVE_ENGINE TRUE\n"
         "Set Variable: ABORTONERROR FALSE\n" +
         extra + "Web Media Block: core " + urls +
         "\n"
         "Install Files: app to $TEMPDIR$app recursive\n"
         "If: ABORTEDONERROR equals TRUE\n  Terminate with Exit Code: 50\nEnd\n"
         "Apply Changes: \"\" RESULT TRUE FALSE\n"
         "If: not RESULT equals COMPLETE\n  Terminate with Exit Code: 1\nEnd\n"
         "Terminate with Exit Code: 100\n";
}

// While one lives, the setups built have no URL monikers and download with the HTTP client.
// Wine keeps library overrides per program name (it reads none from a Windows environment),
// so such a setup runs under a name of its own: other tests' setups, running at the same
// time, keep theirs.
struct HttpClientOnly {
  static inline bool active = false;
  static inline std::vector<std::string> keys;
  HttpClientOnly() { active = true; }
  ~HttpClientOnly() {
    active = false;
    for (const std::string& key : keys) RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
    keys.clear();
  }
  // Renames the setup and turns the URL monikers off for that name.
  static void Apply(test::TestSetup& setup, const std::string& name) {
    const std::string base = name + "-" + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(setup.Rename(base));
    const std::string key = "Software\\Wine\\AppDefaults\\" + base + ".exe";
    HKEY h;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (key + "\\DllOverrides").c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(h, "urlmon", 0, REG_SZ, reinterpret_cast<const BYTE*>("disabled"), 9);
    RegCloseKey(h);
    keys.push_back(key);
  }
};

class WebMedia : public ::testing::Test {
 protected:
  void Build(const std::string& name, const std::string& urls, const std::string& password = "",
             const std::string& extra = "") {
    setup_ = test::TestSetup::FromWebScript(name, Script(urls, extra), Files(), password);
    if (HttpClientOnly::active) HttpClientOnly::Apply(*setup_, name);
    ReadFileBytes(setup_->WebArchive("core"), archive_);
    server_.Serve("core.7zip", archive_);
  }
  std::string Cache() const { return setup_->Temp() + "cache"; }
  std::string DataFolder() const { return Cache() + "\\" + kRevision + "\\"; }
  test::RunResult RunSilent(DWORD timeoutMs = 120000) const {
    return setup_->Run("/s \"OVERRIDECACHE=" + Cache() + "\"", timeoutMs);
  }
  HANDLE Start() const { return setup_->Start("\"OVERRIDECACHE=" + Cache() + "\""); }
  bool Installed() const {
    for (const auto& [file, content] : Files()) {
      std::string actual;
      if (!ReadFileBytes(setup_->Temp() + file, actual) || actual != content) return false;
    }
    return true;
  }
  bool Marked() const { return FileExists(DataFolder() + "core\\" + kRevision); }
  static bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  LoopbackHttpServer server_;
  std::unique_ptr<test::TestSetup> setup_;
  std::string archive_;
};

TEST_F(WebMedia, DownloadsExtractsAndMarksABlockOnceWithEitherDownloader) {
  for (bool httpClient : {false, true}) {
    std::unique_ptr<HttpClientOnly> client;
    if (httpClient) client = std::make_unique<HttpClientOnly>();
    // the first URL is dead, an empty line follows, the second answers
    Build(httpClient ? "web-once-http" : "web-once", "http://127.0.0.1:1/core.7zip \"\" " + server_.Url("core.7zip"));
    const size_t before = server_.GetCount("core.7zip");
    ASSERT_EQ(RunSilent().exitCode, 100u) << httpClient;
    EXPECT_TRUE(Installed());
    EXPECT_TRUE(Marked());
    EXPECT_FALSE(FileExists(DataFolder() + "core.7zip")) << "the archive goes once it is extracted";
    EXPECT_EQ(server_.GetCount("core.7zip"), before + 1);
    // a second run finds the block complete
    DeleteFileA((setup_->Temp() + "app\\readme.txt").c_str());
    ASSERT_EQ(RunSilent().exitCode, 100u);
    EXPECT_TRUE(Installed());
    EXPECT_EQ(server_.GetCount("core.7zip"), before + 1);
  }
}

TEST_F(WebMedia, ABrokenTransferResumesWhereItStopped) {
  HttpClientOnly client;
  Build("web-resume", server_.Url("core.7zip"));
  server_.Misbehave("core.7zip", Misbehaviour::kCutHalfway, 1);
  // silent: the failed download ends the fetch; the partial archive stays
  EXPECT_EQ(RunSilent().exitCode, 50u);
  EXPECT_FALSE(Marked());
  const int64_t partial = [&] {
    WIN32_FILE_ATTRIBUTE_DATA d{};
    if (!GetFileAttributesExA((DataFolder() + "core.7zip").c_str(), GetFileExInfoStandard, &d)) return int64_t(-1);
    return int64_t(d.nFileSizeLow) | (int64_t(d.nFileSizeHigh) << 32);
  }();
  EXPECT_EQ(partial, int64_t(archive_.size() / 2));
  ASSERT_EQ(RunSilent().exitCode, 100u);
  EXPECT_TRUE(Installed());
  // the second run asked for the rest, from 2048 bytes before the end of the partial file
  const std::vector<test::SeenRequest> seen = server_.Requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().method, "GET");
  EXPECT_EQ(seen.back().range, "bytes=" + std::to_string(archive_.size() / 2 - 2048) + "-");
}

TEST_F(WebMedia, ACopyBesideTheSetupIsUsedWithoutDownloading) {
  // a setup that does not cache its sources leaves no block behind at its end
  Build("web-local", server_.Url("core.7zip"), "", "@setting CACHESOURCES FALSE\n");
  const std::string copy = setup_->Folder() + "core.7zip";
  ASSERT_TRUE(CopyFileA(setup_->WebArchive("core").c_str(), copy.c_str(), FALSE));
  ASSERT_EQ(RunSilent().exitCode, 100u);
  EXPECT_TRUE(Installed());
  EXPECT_EQ(server_.GetCount("core.7zip"), 0u);
  EXPECT_TRUE(FileExists(copy)) << "the copy beside the setup stays";
  EXPECT_FALSE(FileExists(DataFolder() + "core"));
}

TEST_F(WebMedia, EncryptedBlocksNeedTheirPassword) {
  Build("web-encrypted", server_.Url("core.7zip"), "Pa55 w\xC3\xB6rd");
  ASSERT_EQ(RunSilent().exitCode, 100u);
  EXPECT_TRUE(Installed());
  // the same block encrypted with another password is another archive than the one this setup
  // was built with: refused before extraction, nothing is marked
  auto other =
      test::TestSetup::FromWebScript("web-encrypted-other", Script(server_.Url("other.7zip")), Files(), "another one");
  std::string otherArchive;
  ReadFileBytes(other->WebArchive("core"), otherArchive);
  server_.Serve("other.7zip", otherArchive);
  Build("web-wrong-password", server_.Url("other.7zip"), "Pa55 w\xC3\xB6rd");
  EXPECT_EQ(RunSilent().exitCode, 50u);
  EXPECT_FALSE(Marked());
  EXPECT_FALSE(FileExists(DataFolder() + "core")) << "no block folder is left behind";
  EXPECT_FALSE(FileExists(setup_->Temp() + "app"));
}

TEST_F(WebMedia, BadServersFailClearlyAndWithinTheTimeOut) {
  struct Case {
    Misbehaviour how;
    const char* name;
  } cases[] = {{Misbehaviour::kNotFound, "not-found"},     {Misbehaviour::kGarbage, "garbage"},
               {Misbehaviour::kLengthTooLong, "too-long"}, {Misbehaviour::kEndless, "endless"},
               {Misbehaviour::kRedirectLoop, "redirects"}, {Misbehaviour::kSilent, "silent"}};
  for (bool httpClient : {false, true}) {
    std::unique_ptr<HttpClientOnly> client;
    if (httpClient) client = std::make_unique<HttpClientOnly>();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (httpClient ? " (HTTP client)" : " (URL monikers)"));
      Build(std::string("web-bad-") + c.name, server_.Url("core.7zip"), "", "Set Variable: VESK_TIMEOUT 3\n");
      server_.Misbehave("core.7zip", c.how);
      const test::RunResult r = RunSilent(60000);
      EXPECT_FALSE(r.timedOut);
      EXPECT_EQ(r.exitCode, 50u);
      EXPECT_FALSE(Marked());
      EXPECT_FALSE(FileExists(setup_->Temp() + "app"));
      server_.Misbehave("core.7zip", Misbehaviour::kNone, 0);
    }
  }
}

TEST_F(WebMedia, BlockNamesThatLeaveTheDataFolderAreRefused) {
  // a payload made by hand: the statement's media location climbs out of the data folder
  for (const char* location : {"..\\", "..\\..\\evil\\", "C:\\evil\\", "core\\..\\..\\"}) {
    SCOPED_TRACE(location);
    test::ScratchFolder src("web-bad-name-src");
    ASSERT_TRUE(WriteFileBytes(src / "main.zel", Script(server_.Url("core.7zip"))));
    CreateDirectoryA((src / "app").c_str(), nullptr);
    ASSERT_TRUE(WriteFileBytes(src / "app\\a.txt", "a"));
    CompileResult compiled = CompileScriptFile(src / "main.zel", ReadFileBytes);
    AssignWebMediaBlocks(compiled.payload, compiled.dataFiles, "");
    TextList locations = compiled.payload.mediaLocations.Lines();
    for (std::string& l : locations)
      if (!l.empty()) l = location;
    compiled.payload.mediaLocations = HashedList(locations);
    setup_ = test::TestSetup::FromPayload("web-bad-name", compiled.payload);
    EXPECT_EQ(RunSilent(60000).exitCode, 50u);
    EXPECT_EQ(server_.GetCount("core.7zip"), 0u);
    EXPECT_FALSE(FileExists(Cache() + "\\evil"));
    EXPECT_FALSE(FileExists(setup_->Temp() + "evil"));
  }
}

// The retry window of a running setup, by its caption.
HWND WaitForRetryWindow(HANDLE process, const std::string& caption) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < 60000; Sleep(50)) {
    for (HWND w : test::WindowsOfProcess(GetProcessId(process), "#32770"))
      if (IsWindowVisible(w) && test::WindowText(w) == caption) return w;
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) break;
  }
  return nullptr;
}

// Waits for a started setup to end (at most a minute) and closes its handle.
DWORD ExitCodeOf(HANDLE process) {
  DWORD code = DWORD(-1);
  if (WaitForSingleObject(process, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return code;
}

void WaitUntilGone(HWND window) {
  for (DWORD start = GetTickCount(); IsWindow(window) && GetTickCount() - start < 10000;) Sleep(20);
}

TEST_F(WebMedia, FailedDownloadsAskThroughTheRetryWindows) {
  // URL monikers: a 404 asks "Retry Download?" with the resume options; a new copy is fetched
  Build("web-retry", server_.Url("core.7zip"));
  server_.Misbehave("core.7zip", Misbehaviour::kNotFound, 1);
  HANDLE process = Start();
  HWND window = WaitForRetryWindow(process, "Retry Download?");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(SendDlgItemMessageA(window, kRetryResumeOption, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(test::WindowText(GetDlgItem(window, kRetryNewCopyOption)), "Download a &new copy of the data instead?");
  SendDlgItemMessageA(window, kRetryNewCopyOption, BM_CLICK, 0, 0);
  PostMessageA(window, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(ExitCodeOf(process), 100u);
  EXPECT_TRUE(Installed());

  // the HTTP client: a truncated body asks with the proxy boxes; No ends the fetch with its message
  HttpClientOnly client;
  Build("web-retry-http", server_.Url("core.7zip"));
  server_.Misbehave("core.7zip", Misbehaviour::kCutHalfway, 2);
  process = Start();
  window = WaitForRetryWindow(process, "Retry Download?");
  ASSERT_NE(window, nullptr);
  EXPECT_NE(GetDlgItem(window, kRetryProxyServer), nullptr);
  PostMessageA(window, WM_COMMAND, IDYES, 0);  // tried again, cut again
  WaitUntilGone(window);
  window = WaitForRetryWindow(process, "Retry Download?");
  ASSERT_NE(window, nullptr);
  PostMessageA(window, WM_COMMAND, IDNO, 0);
  WaitUntilGone(window);
  test::AnsweredBox box = test::AnswerMessageBox(process);
  EXPECT_EQ(box.text, "Unable to download installation data from the web");
  EXPECT_EQ(box.exitCode, 50u);
  EXPECT_FALSE(Marked());
  // the next run resumes the broken download
  server_.Misbehave("core.7zip", Misbehaviour::kNone, 0);
  ASSERT_EQ(RunSilent().exitCode, 100u);
  EXPECT_TRUE(Installed());
  EXPECT_FALSE(server_.Requests().back().range.empty());
}

TEST_F(WebMedia, ADamagedArchiveIsRefusedAndFetchedAfresh) {
  // the archive's SHA-256 is not the recorded one: a failed download, found before extraction
  Build("web-damaged", server_.Url("core.7zip"));
  std::string damaged = archive_;
  for (size_t at = 1000; at < damaged.size() - 1000; at += 4096) damaged[at] = char(damaged[at] ^ 0x5A);
  server_.Serve("core.7zip", damaged);
  HANDLE process = Start();
  HWND window = WaitForRetryWindow(process, "Retry Download?");
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(Marked());
  EXPECT_FALSE(FileExists(DataFolder() + "core.7zip")) << "nothing of it is kept to resume from";
  server_.Serve("core.7zip", archive_);
  PostMessageA(window, WM_COMMAND, IDOK, 0);  // tried again
  EXPECT_EQ(ExitCodeOf(process), 100u);
  EXPECT_TRUE(Installed());
  EXPECT_TRUE(server_.Requests().back().range.empty()) << "the fresh download starts from nothing";
  bool traced = false;
  for (const std::string& line : setup_->Trace())
    traced = traced || (line.find("<Checksum>the archive of the block \"core\"") != std::string::npos &&
                        line.find("does not match the checksum recorded") != std::string::npos);
  EXPECT_TRUE(traced);
}

// The top-level window of the process whose child carries the text, once it is visible.
HWND WaitForPageWith(HANDLE process, const std::string& text) {
  for (int waited = 0; waited < 60000 && WaitForSingleObject(process, 0) == WAIT_TIMEOUT; waited += 50) {
    for (HWND page : test::WindowsOfProcess(GetProcessId(process), "TPoolTemplate")) {
      if (!IsWindowVisible(page)) continue;
      struct Search {
        const std::string& text;
        HWND found = nullptr;
      } search{text};
      EnumChildWindows(
          page,
          [](HWND w, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            if (test::WindowText(w) != s->text) return TRUE;
            s->found = w;
            return FALSE;
          },
          LPARAM(&search));
      if (search.found) return page;
    }
    Sleep(50);
  }
  return nullptr;
}

HWND ChildButton(HWND page, const char* caption) { return FindWindowExA(page, nullptr, "Button", caption); }

bool KeyExists(const char* key) {
  HKEY h;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

TEST_F(WebMedia, CancelDuringADownloadRollsBackWhatWasDone) {
  // both downloaders: the URL monikers, then the HTTP client
  for (bool httpClient : {false, true}) {
    std::unique_ptr<HttpClientOnly> client;
    if (httpClient) client = std::make_unique<HttpClientOnly>();
    const char kKey[] = "Software\\VornikWebCancel";
    RegDeleteKeyA(HKEY_CURRENT_USER, kKey);
    // a change applied before the block is needed, then the progress page over a slow download
    Build(httpClient ? "web-cancel-http" : "web-cancel", server_.Url("core.7zip"), "",
          "Set Variable: ABORTONERROR TRUE\n"
          "Write Registry: \"\" 1 Software\\VornikWebCancel Name \"before the block\" TRUE FALSE\n"
          "Apply Changes: \"\" RESULT TRUE FALSE\n"
          "Display Dialog: Progress \"\" FALSE\n");
    server_.Misbehave("core.7zip", Misbehaviour::kSlow);
    const size_t before = server_.GetCount("core.7zip");
    HANDLE process = Start();
    HWND page = WaitForPageWith(process, "Installing");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(KeyExists(kKey)) << "the change before the block is in place";
    for (int i = 0; i < 3000 && server_.GetCount("core.7zip") == before; ++i) Sleep(10);
    ASSERT_GT(server_.GetCount("core.7zip"), before) << "the download has begun";
    // Cancel, and the question answered Yes
    HWND cancel = ChildButton(page, "Cancel");
    ASSERT_NE(cancel, nullptr);
    PostMessageA(cancel, BM_CLICK, 0, 0);
    HWND question = test::WaitForMessageBox(GetProcessId(process), 30000);
    ASSERT_NE(question, nullptr);
    PostMessageA(question, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), LPARAM(GetDlgItem(question, IDYES)));
    WaitUntilGone(question);
    // the download stops long before the slow body (some 40 seconds) would have ended, and the
    // setup says so
    test::AnsweredBox box = test::AnswerMessageBox(process, 20000);
    EXPECT_EQ(box.text, "Unable to download installation data from the web");
    EXPECT_NE(box.exitCode, DWORD(-1)) << "the setup ended";
    EXPECT_NE(box.exitCode, 100u) << httpClient;
    EXPECT_EQ(server_.GetCount("core.7zip"), before + 1) << "no second attempt";
    EXPECT_FALSE(KeyExists(kKey)) << "the earlier change was rolled back";
    TextList trace = setup_->Trace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "      </NATIVE ROLLBACK>"), trace.end());
    EXPECT_FALSE(Marked());
    EXPECT_FALSE(FileExists(DataFolder() + "core")) << "nothing of the block was extracted";
    EXPECT_FALSE(FileExists(DataFolder() + "core.7zip")) << "nor its archive kept";
    EXPECT_FALSE(FileExists(setup_->Temp() + "app\\readme.txt"));
    RegDeleteKeyA(HKEY_CURRENT_USER, kKey);
  }
}

// Files written and read by wide paths, for names the code page cannot hold.
std::wstring Wide(const std::string& text) {
  std::wstring w(text.size(), L'\0');
  w.resize(size_t(MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), &w[0], int(w.size()))));
  return w;
}

bool WriteWide(const std::wstring& path, const std::string& content) {
  for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1))
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok =
      WriteFile(file, content.data(), DWORD(content.size()), &written, nullptr) && written == content.size();
  CloseHandle(file);
  return ok;
}

std::string ReadWide(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(missing)";
  std::string content(GetFileSize(file, nullptr), '\0');
  DWORD read = 0;
  ReadFile(file, &content[0], DWORD(content.size()), &read, nullptr);
  CloseHandle(file);
  return content;
}

// In Windows Installer mode "Apply Changes" first takes the offline media shipped beside the
// setup ("offline\" and "mergemod\") into the data folder, and marks them as a block of their own;
// files and folders whose names the code page cannot hold arrive under their own names.
TEST_F(WebMedia, TheOfflineMediaBesideTheSetupGoIntoTheDataFolder) {
  setup_ = test::TestSetup::FromWebScript("web-offline",
                                          "@title WebTest\n"
                                          "@product-code {7E7E7E7E-2222-4000-8000-000000000001}\n"
                                          "@revision-code " +
                                              std::string(kRevision) +
                                              "\n"
                                              "Set Variable: ABORTONERROR FALSE\n"
                                              "Apply Changes: \"\" RESULT TRUE FALSE\n"
                                              "If: ABORTEDONERROR equals TRUE\n  Terminate with Exit Code: 50\nEnd\n"
                                              "Terminate with Exit Code: 100\n",
                                          Files());
  const std::vector<std::pair<std::wstring, std::string>> shipped = {
      {L"offline\\product.msi", RandomBytes(70000, 3)},
      {L"offline\\sub\\patch.msp", "a patch"},
      {L"offline\\\u0416\u0443\u043a.msi", "a file named outside the code page"},
      {L"offline\\\u03a9mega folder\\inner.msp", "in a folder named outside the code page"},
      {L"mergemod\\runtime.msm", RandomBytes(5000, 4)},
      {L"mergemod\\more\\extra.msm", "another module"},
      {L"mergemod\\\u03a9mega folder\\\u0416.msm", "a module named outside the code page"}};
  const std::wstring folder = Wide(setup_->Folder()), data = Wide(DataFolder());
  for (const auto& [file, content] : shipped) ASSERT_TRUE(WriteWide(folder + file, content));
  const test::RunResult run = RunSilent();
  EXPECT_EQ(run.exitCode, 100u);
  // "offline\" keeps its name in the data folder; the merge modules go to its top
  for (const auto& [file, content] : shipped) {
    const std::wstring placed = file.rfind(L"mergemod\\", 0) == 0 ? file.substr(9) : file;
    EXPECT_EQ(ReadWide(data + placed), content) << file.size();
    EXPECT_EQ(GetFileAttributesW((folder + file).c_str()), INVALID_FILE_ATTRIBUTES)
        << "moved, as the sources are not to be kept: " << content;
  }
  EXPECT_TRUE(FileExists(DataFolder() + "OFFLINE\\" + kRevision));
  EXPECT_EQ(server_.GetCount("core.7zip"), 0u) << "no block was needed";
}

}  // namespace
}  // namespace vornik
