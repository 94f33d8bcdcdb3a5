// The start-up windows and the language dialog under Wine: placement, sizes, the progress bar,
// the preselected language and the answer the user gives.
#include "engine/ui/startup_windows.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "engine/script/engine_texts.h"
#include "formats/text_lines.h"
#include "tests/support/win_test.h"

namespace vornik {
namespace {

// A 24-bit bitmap file of the given size.
void WriteBitmap(const std::string& path, int width, int height) {
  const int row = (width * 3 + 3) & ~3;
  BITMAPFILEHEADER file = {};
  BITMAPINFOHEADER info = {};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + DWORD(row * height);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&info), sizeof info);
  out << std::string(size_t(row * height), '\x7f');
}

RECT Rect(HWND w) {
  RECT r = {};
  GetWindowRect(w, &r);
  return r;
}

std::string ClassOf(HWND w) {
  char cls[64] = {};
  GetClassNameA(w, cls, sizeof cls);
  return cls;
}

TEST(StartupWindows, InitWindowPlaceKeepsTheWindowOnScreen) {
  const SIZE window = {375, 115}, screen = {1024, 768};
  struct Case {
    RECT splash;
    POINT at;
  } cases[] = {
      {{412, 334, 612, 434}, {562, 459}},   // below the splash, half-way across plus 50
      {{312, 34, 712, 734}, {562, 608}},    // a tall splash: the window stays 45 above the bottom
      {{724, 300, 1024, 400}, {624, 425}},  // far right: 25 from the right edge
  };
  for (const auto& c : cases) {
    POINT at = InitWindowPlace(c.splash, window, screen);
    EXPECT_EQ(at.x, c.at.x);
    EXPECT_EQ(at.y, c.at.y);
  }
}

// A file of this test program in TEMP: the tests run as programs of their own at the same time.
std::string TempName(const std::string& name) {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  return std::string(temp) + std::to_string(GetCurrentProcessId()) + "-" + name;
}

TEST(StartupWindows, SplashInitialisationWindowAndProgress) {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string bitmap = TempName("zel-splash-test.bmp");
  WriteBitmap(bitmap, 120, 60);
  const SIZE screen = {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  for (bool withPicture : {true, false}) {
    ShowStartupWindows(withPicture ? bitmap : std::string(temp) + "no-such-splash.bmp", TempName("zel-logo-test.png"));
    HWND init = StartupOwnerWindow(), splash = StartupSplashWindow();
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(ClassOf(init), "TSetupInit");
    char caption[64] = {};
    GetWindowTextA(init, caption, sizeof caption);
    EXPECT_STREQ(caption, "Vornik Wizard");
    RECT client = {};
    GetClientRect(init, &client);
    EXPECT_EQ(client.right, 369);
    EXPECT_EQ(client.bottom, 89);
    EXPECT_TRUE(IsWindowVisible(init));
    RECT r = Rect(init);
    if (withPicture) {
      ASSERT_NE(splash, nullptr);
      EXPECT_EQ(ClassOf(splash), "TSetupSplash");
      RECT s = Rect(splash);
      EXPECT_EQ(s.right - s.left, 120);
      EXPECT_EQ(s.bottom - s.top, 60);
      EXPECT_EQ(s.left, (screen.cx - 120) / 2);
      EXPECT_EQ(s.top, (screen.cy - 60) / 2);
      POINT at = InitWindowPlace(s, SIZE{r.right - r.left, r.bottom - r.top}, screen);
      EXPECT_EQ(r.left, at.x);
      EXPECT_EQ(r.top, at.y);
    } else {
      EXPECT_EQ(splash, nullptr);
      EXPECT_EQ(r.left, (screen.cx - (r.right - r.left)) / 2);  // centred
    }
    HWND bar = FindWindowExA(init, nullptr, PROGRESS_CLASSA, nullptr);
    ASSERT_NE(bar, nullptr);
    SetStartupProgress(0, 4, 1);
    StepStartupProgress();
    StepStartupProgress();
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 3);
    EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, FALSE, 0), 4);
    CloseStartupWindows();
    EXPECT_FALSE(IsWindow(init));
    EXPECT_EQ(StartupOwnerWindow(), nullptr);
    if (splash) {
      EXPECT_FALSE(IsWindow(splash));
    }
  }
  DeleteFileA(bitmap.c_str());
}

COLORREF PixelOf(HBITMAP picture, int x, int y) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, picture);
  COLORREF colour = GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteDC(dc);
  return colour;
}

HBITMAP ShownLogo() {
  return reinterpret_cast<HBITMAP>(SendMessageA(StartupLogoControl(), STM_GETIMAGE, IMAGE_BITMAP, 0));
}

// The logo is the engine's PNG picture decoded by GDI+, which Wine has; the support archive's
// own picture replaces it, an unreadable one does not; without a logo the icon stays.
TEST(StartupWindows, LogoFromTheEngineAndFromTheSupportArchive) {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string logo = TempName("zel-logo-test.png"), own = TempName("zel-own-logo.png"),
                    broken = TempName("zel-broken-logo.png");
  const std::string noSplash = std::string(temp) + "no-such-splash.bmp";
  ShowStartupWindows(noSplash, logo);
  HWND control = StartupLogoControl();
  ASSERT_NE(control, nullptr);
  std::string written;
  ASSERT_TRUE(ReadFileBytes(logo, written));
  EXPECT_EQ(written.substr(0, 4), "\x89PNG");
  EXPECT_EQ(ClassOf(control), "TAeroPngImage");
  EXPECT_EQ(test::WindowText(control), "AeroPngImage1");
  EXPECT_TRUE(IsWindowVisible(control));
  HWND icon = FindWindowExA(StartupOwnerWindow(), nullptr, "Static", nullptr);
  ASSERT_NE(icon, nullptr);
  EXPECT_FALSE(IsWindowVisible(icon));
  EXPECT_EQ(PixelOf(ShownLogo(), 16, 16), RGB(0x2B, 0x6C, 0xB0));     // the blue disc
  EXPECT_EQ(PixelOf(ShownLogo(), 0, 0), GetSysColor(COLOR_BTNFACE));  // transparent: the window's face

  WriteBitmap(own, 32, 32);  // any picture GDI+ reads, under the logo's name
  ReloadStartupLogo(own);
  EXPECT_EQ(PixelOf(ShownLogo(), 16, 16), RGB(0x7f, 0x7f, 0x7f));
  WriteFileBytes(broken, "\x89PNG\r\n\x1a\n not a picture");
  ReloadStartupLogo(broken);
  EXPECT_EQ(PixelOf(ShownLogo(), 16, 16), RGB(0x7f, 0x7f, 0x7f));
  CloseStartupWindows();

  // a logo that cannot be written: no logo, the icon stays, and a reload changes nothing
  ShowStartupWindows(noSplash, std::string(temp) + "no-such-folder\\vornik.png");
  ReloadStartupLogo(own);
  EXPECT_EQ(StartupLogoControl(), nullptr);
  icon = FindWindowExA(StartupOwnerWindow(), nullptr, "Static", nullptr);
  ASSERT_NE(icon, nullptr);
  EXPECT_TRUE(IsWindowVisible(icon));
  CloseStartupWindows();
  for (const std::string& f : {logo, own, broken}) DeleteFileA(f.c_str());
}

TEST(LanguageDialog, Preselection) {
  const std::vector<std::string> offered = {"English", "German", "French"};
  EXPECT_EQ(PreselectedLanguage(offered, "English", "French"), 2);
  EXPECT_EQ(PreselectedLanguage(offered, "german", "Japanese"), 1);  // the setup's default
  EXPECT_EQ(PreselectedLanguage(offered, "Dutch", "Japanese"), 0);   // neither: the first
  EXPECT_EQ(PreselectedLanguage(offered, "English", "FRENCH"), 2);
  EXPECT_EQ(PreselectedLanguage({}, "English", "English"), -1);
}

// Finds the language dialog of the thread, reads its preselection, picks `pick` (or none)
// and presses `button`.
struct Seen {
  std::string caption, preselected;
};
Seen AnswerLanguageDialog(DWORD thread, int pick, int button) {
  Seen seen;
  HWND dialog = test::WaitForThreadWindow(thread, "TSetLanguage", 10000);
  if (!dialog) return seen;
  char text[128] = {};
  GetWindowTextA(dialog, text, sizeof text);
  seen.caption = text;
  HWND combo = FindWindowExA(dialog, nullptr, "ComboBox", nullptr);
  LRESULT at = SendMessageA(combo, CB_GETCURSEL, 0, 0);
  if (at >= 0) {
    SendMessageA(combo, CB_GETLBTEXT, WPARAM(at), LPARAM(text));
    seen.preselected = text;
  }
  if (pick >= 0) SendMessageA(combo, CB_SETCURSEL, WPARAM(pick), 0);
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
  return seen;
}

TEST(LanguageDialog, AnsweredByTheUser) {
  const std::vector<std::string> offered = {"English", "German", "French"};
  const std::string user = LcidToLanguageName(SystemLanguageId(true, true));
  // the user's own language when offered, else the setup's default
  const bool offeredToUser = user == "English" || user == "German" || user == "French";
  const std::string expected = offeredToUser ? user : "German";
  struct Case {
    int pick, button;
    bool ok;
    std::string chosen;
  } cases[] = {{2, IDOK, true, "French"}, {-1, IDOK, true, expected}, {0, IDCANCEL, false, ""}};
  for (const auto& c : cases) {
    const DWORD self = GetCurrentThreadId();
    Seen seen;
    std::thread answering([&] { seen = AnswerLanguageDialog(self, c.pick, c.button); });
    std::string chosen;
    bool ok = AskSetupLanguage(offered, "GERMAN", chosen);
    answering.join();
    EXPECT_EQ(seen.caption, "Select Setup Language");
    EXPECT_EQ(seen.preselected, expected);
    EXPECT_EQ(ok, c.ok);
    if (ok) {
      EXPECT_EQ(chosen, c.chosen);
    }
  }
}

}  // namespace
}  // namespace vornik
